#include "tests/support/HttpsSites.h"

namespace zktest {

std::string PseudoRandomText(size_t size, unsigned seed) {
    std::string out(size, '\0');
    unsigned state = seed;
    for (char& c : out) {
        state = state * 1103515245u + 12345u;
        c = static_cast<char>(state >> 16);
    }
    return out;
}

HttpsSites::HttpsSites() {
    pkiFolder = std::make_unique<ServerProcess>("zkpki");
    pki = std::make_unique<TestPki>(pkiFolder->folder());
    trusted = pki->Issue({"trusted"});
    selfSigned = pki->Issue({"selfsigned", {"localhost"}, true});
    otherHost = pki->Issue({"otherhost", {"other.example"}});
    expired = pki->Issue({"expired", {"localhost"}, false, -30, -1});
    wrongUsage = pki->Issue({"wrongusage", {"localhost"}, false, -1, 30, false});
    backend = std::make_unique<TruncatingBackend>(1000000, 40000);
    nginx = std::make_unique<NginxServer>(std::vector<NginxSite>{{"trusted", trusted},
                                                                 {"tls12", trusted, "TLSv1.2"},
                                                                 {"tls13", trusted, "TLSv1.3"},
                                                                 {"selfsigned", selfSigned},
                                                                 {"otherhost", otherHost},
                                                                 {"expired", expired},
                                                                 {"wrongusage", wrongUsage}},
                                          backend->port());
    smallBody = "a small body\n";
    largeBody = PseudoRandomText(3 * 1024 * 1024 + 17, 7);
    chunkedBody = "first piece second piece third piece\n";
    WriteTextFile(nginx->DocumentRoot() / "small.bin", smallBody);
    WriteTextFile(nginx->DocumentRoot() / "empty.bin", "");
    WriteTextFile(nginx->DocumentRoot() / "large.bin", largeBody);
    WriteTextFile(nginx->DocumentRoot() / "chunked" / "pieces.txt",
                  "first piece<!--# echo var=\"ssi_missing\" default=\" second piece\" -->"
                  " third piece\n");
}

HttpsSites::~HttpsSites() {
    nginx.reset();
    backend.reset();
    pki.reset();
    pkiFolder.reset();
}

void HttpsSites::TrustTestRoot() const {
    AddToMachineStore("ROOT", pki->root().der);
}

} // namespace zktest
