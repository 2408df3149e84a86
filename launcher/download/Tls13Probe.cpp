// Whether WinHTTP on this system takes the TLS 1.3 flag: older Windows versions refuse it.
#include "launcher/download/Download.h"

#include "launcher/log/LauncherLog.h"

bool IsTLS_1_3_Supported() {
    HINTERNET probe = WinHttpOpen(L"Dummp WinHttpOpen/1.0", WINHTTP_ACCESS_TYPE_DEFAULT_PROXY,
                                  WINHTTP_NO_PROXY_NAME, WINHTTP_NO_PROXY_BYPASS, 0);
    if (probe == nullptr) {
        LogWrite(GetLauncherLog(), ERROR,
                 "ERROR: IsTLS_1_3_Supported : WinHttpOpen failed, ns = 0x%08x\n", GetLastError());
        return false;
    }
    DWORD protocols = WINHTTP_FLAG_SECURE_PROTOCOL_TLS1_3;
    const bool supported = WinHttpSetOption(probe, WINHTTP_OPTION_SECURE_PROTOCOLS, &protocols,
                                            sizeof protocols) != FALSE;
    if (supported) {
        LogWrite(GetLauncherLog(), INFO,
                 "INFO: IsTLS_1_3_Supported : WINHTTP_FLAG_SECURE_PROTOCOL_TLS1_3 supported on "
                 "system.\n");
    }
    WinHttpCloseHandle(probe);
    return supported;
}
