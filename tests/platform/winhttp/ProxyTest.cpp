// Proxies come from the caller or the machine, never from the process environment.
#include "tests/platform/winhttp/HttpFixture.h"

#include <cstdlib>

#include "platform/winhttp/ProxySettings.h"
#include "tests/support/MachineSettings.h"
#include "tests/support/TinyProxy.h"

namespace zktest {
namespace {

// Sets a variable of this process for one test and restores it afterwards.
class ScopedEnvironment {
public:
    ScopedEnvironment(const char* name, const std::string& value) : name_(name) {
        if (const char* old = std::getenv(name)) {
            old_ = old;
            hadOld_ = true;
        }
        setenv(name, value.c_str(), 1);
    }
    ~ScopedEnvironment() {
        if (hadOld_)
            setenv(name_, old_.c_str(), 1);
        else
            unsetenv(name_);
    }

private:
    const char* name_;
    std::string old_;
    bool hadOld_ = false;
};

std::wstring Wide(const std::string& text) {
    return std::wstring(text.begin(), text.end());
}

class Proxies : public HttpsTest {
protected:
    void SetUp() override {
        HttpsTest::SetUp();
        proxy = std::make_unique<TinyProxy>();
    }
    std::string ProxyName() const { return "127.0.0.1:" + std::to_string(proxy->port()); }
    std::string RefusingName() const { return "127.0.0.1:" + std::to_string(refusing.port()); }
    bool ProxySawConnect() const {
        return proxy->Log().find("CONNECT localhost:" + std::to_string(nginx->Port("trusted"))) !=
               std::string::npos;
    }

    std::unique_ptr<TinyProxy> proxy;
    RefusingPort refusing;
};

TEST_F(Proxies, NamedProxyCarriesTheTunnel) {
    FetchOptions options;
    options.accessType = WINHTTP_ACCESS_TYPE_NAMED_PROXY;
    options.namedProxy = Wide(ProxyName());
    FetchResult result = Fetch(nginx->Port("trusted"), options);
    ASSERT_EQ(result.failedStep, 0u) << result.step;
    EXPECT_EQ(result.body, smallBody);
    EXPECT_TRUE(ProxySawConnect()) << proxy->Log();
}

TEST_F(Proxies, RefusingProxyCannotConnect) {
    FetchOptions options;
    options.accessType = WINHTTP_ACCESS_TYPE_NAMED_PROXY;
    options.namedProxy = Wide(RefusingName());
    FetchResult result = Fetch(nginx->Port("trusted"), options);
    EXPECT_EQ(result.step, "send");
    EXPECT_EQ(result.failedStep, static_cast<DWORD>(ERROR_WINHTTP_CANNOT_CONNECT));
}

TEST_F(Proxies, HostProxyVariablesAreIgnored) {
    const std::string refusingUrl = "http://" + RefusingName();
    ScopedEnvironment https("https_proxy", refusingUrl);
    ScopedEnvironment httpsUpper("HTTPS_PROXY", refusingUrl);
    ScopedEnvironment all("ALL_PROXY", refusingUrl);
    ScopedEnvironment allLower("all_proxy", refusingUrl);
    ScopedEnvironment noProxy("NO_PROXY", "localhost");
    for (DWORD accessType : {WINHTTP_ACCESS_TYPE_NO_PROXY, WINHTTP_ACCESS_TYPE_DEFAULT_PROXY,
                             WINHTTP_ACCESS_TYPE_AUTOMATIC_PROXY}) {
        FetchOptions options;
        options.accessType = accessType;
        EXPECT_EQ(Fetch(nginx->Port("trusted"), options).failedStep, 0u) << accessType;
    }
    // And NO_PROXY does not keep a named proxy from being used.
    FetchOptions named;
    named.accessType = WINHTTP_ACCESS_TYPE_NAMED_PROXY;
    named.namedProxy = Wide(ProxyName());
    ASSERT_EQ(Fetch(nginx->Port("trusted"), named).failedStep, 0u);
    EXPECT_TRUE(ProxySawConnect());
}

TEST_F(Proxies, AccessTypesReadTheirOwnSettings) {
    struct Case {
        const char* what;
        bool machineProxy;
        bool userProxy;
        DWORD accessType;
        bool throughProxy;
    };
    const Case cases[] = {
        {"default uses the machine's setting", true, false, WINHTTP_ACCESS_TYPE_DEFAULT_PROXY,
         true},
        {"default ignores the user's setting", false, true, WINHTTP_ACCESS_TYPE_DEFAULT_PROXY,
         false},
        {"automatic uses the user's setting", false, true, WINHTTP_ACCESS_TYPE_AUTOMATIC_PROXY,
         true},
        {"automatic falls back to the machine's", true, false, WINHTTP_ACCESS_TYPE_AUTOMATIC_PROXY,
         true},
        {"no proxy ignores both", true, true, WINHTTP_ACCESS_TYPE_NO_PROXY, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        FreshMachine fresh;
        AddToMachineStore("ROOT", pki->root().der);
        if (c.machineProxy)
            SetMachineWinHttpProxy(ProxyName(), "");
        if (c.userProxy)
            SetUserProxy(1, ProxyName());
        const std::string before = proxy->Log();
        FetchOptions options;
        options.accessType = c.accessType;
        ASSERT_EQ(Fetch(nginx->Port("trusted"), options).failedStep, 0u);
        const bool sawConnect = proxy->Log().size() > before.size() &&
                                proxy->Log().find("CONNECT", before.size()) != std::string::npos;
        EXPECT_EQ(sawConnect, c.throughProxy) << proxy->Log();
    }
}

TEST_F(Proxies, BypassListSendsMatchingHostsDirect) {
    // The machine's proxy refuses connections: only a bypassed host can be reached.
    SetMachineWinHttpProxy(RefusingName(), "*.example;LOCALHOST");
    FetchOptions options;
    options.accessType = WINHTTP_ACCESS_TYPE_DEFAULT_PROXY;
    EXPECT_EQ(Fetch(nginx->Port("trusted"), options).failedStep, 0u);
    SetMachineWinHttpProxy(RefusingName(), "*.example");
    EXPECT_EQ(Fetch(nginx->Port("trusted"), options).failedStep,
              static_cast<DWORD>(ERROR_WINHTTP_CANNOT_CONNECT));
}

TEST(ProxySelection, ListEntriesAndBypassRules) {
    using zk::winhttp::ProxyConfig;
    using zk::winhttp::ProxyForRequest;
    struct Case {
        ProxyConfig config;
        bool secure;
        const char* host;
        const char* expected;
    };
    const Case cases[] = {
        {{true, "proxy:8080", ""}, true, "a.example", "http://proxy:8080"},
        {{true, "proxy", ""}, true, "a.example", "http://proxy:80"},
        {{true, "http://proxy:3128", ""}, false, "a.example", "http://proxy:3128"},
        {{true, "http=h:1;https=s:2", ""}, true, "a.example", "http://s:2"},
        {{true, "http=h:1;https=s:2", ""}, false, "a.example", "http://h:1"},
        {{true, "http=h:1", ""}, true, "a.example", ""},
        {{true, "http=h:1 generic:3", ""}, true, "a.example", "http://generic:3"},
        {{true, "p:1", "<local>"}, true, "intranet", ""},
        {{true, "p:1", "<local>"}, true, "a.example", "http://p:1"},
        {{true, "p:1", "*.EXAMPLE; other"}, true, "a.example", ""},
        {{true, "p:1", "*.example"}, true, "example", "http://p:1"},
        {{true, "[::1]:8080", ""}, true, "a.example", "http://[::1]:8080"},
        {{false, "p:1", ""}, true, "a.example", ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ProxyForRequest(c.config, c.secure, c.host), c.expected)
            << c.config.servers << " / " << c.config.bypass << " / " << c.host;
}

TEST(WinHttpSettingsValue, RoundTripsAndRefusesCutBlobs) {
    using zk::winhttp::ProxyConfig;
    const ProxyConfig config{true, "proxy.example:8080", "<local>;*.corp"};
    std::vector<uint8_t> blob = zk::winhttp::EncodeWinHttpSettings(config, 5);
    ASSERT_GE(blob.size(), 12u);
    EXPECT_EQ(blob[0], 0x18);
    EXPECT_EQ(blob[4], 5);
    EXPECT_EQ(blob[8], 3);
    ProxyConfig decoded;
    ASSERT_TRUE(zk::winhttp::DecodeWinHttpSettings(blob, decoded));
    EXPECT_TRUE(decoded.useProxy);
    EXPECT_EQ(decoded.servers, config.servers);
    EXPECT_EQ(decoded.bypass, config.bypass);

    const std::vector<uint8_t> direct = zk::winhttp::EncodeWinHttpSettings({}, 0);
    EXPECT_EQ(direct, (std::vector<uint8_t>{0x18, 0, 0, 0, 0, 0, 0, 0, 1, 0,
                                            0,    0, 0, 0, 0, 0, 0, 0, 0, 0}));
    for (size_t cut : {size_t{3}, size_t{11}, size_t{15}, blob.size() - 1}) {
        std::vector<uint8_t> shortBlob(blob.begin(), blob.begin() + static_cast<long>(cut));
        EXPECT_FALSE(zk::winhttp::DecodeWinHttpSettings(shortBlob, decoded)) << cut;
    }
}

} // namespace
} // namespace zktest
