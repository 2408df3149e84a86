// Windows Installer (msi.dll): the product queries.
#pragma once

#include <windef.h>
#include <winnt.h>

// What MsiQueryProductState answers for a product.
typedef enum tagINSTALLSTATE {
    INSTALLSTATE_INVALIDARG = -2, // the product code is not a GUID
    INSTALLSTATE_UNKNOWN = -1,    // neither advertised nor installed
    INSTALLSTATE_ADVERTISED = 1,  // advertised, not installed
    INSTALLSTATE_ABSENT = 2,      // installed for a different user
    INSTALLSTATE_DEFAULT = 5,     // installed
} INSTALLSTATE;

// The owner window of the installer's user interface (windef.h has no windows yet).
typedef struct HWND__* HWND;

// User interface levels of MsiSetInternalUI: one level, optionally with the flags.
typedef enum tagINSTALLUILEVEL {
    INSTALLUILEVEL_NOCHANGE = 0,
    INSTALLUILEVEL_DEFAULT = 1,
    INSTALLUILEVEL_NONE = 2,
    INSTALLUILEVEL_BASIC = 3,
    INSTALLUILEVEL_REDUCED = 4,
    INSTALLUILEVEL_FULL = 5,
    INSTALLUILEVEL_HIDECANCEL = 0x20,
    INSTALLUILEVEL_PROGRESSONLY = 0x40,
    INSTALLUILEVEL_ENDDIALOG = 0x80,
    INSTALLUILEVEL_SOURCERESONLY = 0x100,
} INSTALLUILEVEL;

// What MsiEnableLog writes: one bit per kind of message.
typedef enum tagINSTALLLOGMODE {
    INSTALLLOGMODE_FATALEXIT = 0x1,
    INSTALLLOGMODE_ERROR = 0x2,
    INSTALLLOGMODE_WARNING = 0x4,
    INSTALLLOGMODE_USER = 0x8,
    INSTALLLOGMODE_INFO = 0x10,
    INSTALLLOGMODE_RESOLVESOURCE = 0x40,
    INSTALLLOGMODE_OUTOFDISKSPACE = 0x80,
    INSTALLLOGMODE_ACTIONSTART = 0x100,
    INSTALLLOGMODE_ACTIONDATA = 0x200,
    INSTALLLOGMODE_PROPERTYDUMP = 0x400,
    INSTALLLOGMODE_COMMONDATA = 0x800,
    INSTALLLOGMODE_VERBOSE = 0x1000,
    INSTALLLOGMODE_EXTRADEBUG = 0x2000,
    INSTALLLOGMODE_LOGONLYONERROR = 0x4000,
    INSTALLLOGMODE_LOGPERFORMANCE = 0x8000,
} INSTALLLOGMODE;

typedef enum tagINSTALLLOGATTRIBUTES {
    INSTALLLOGATTRIBUTES_APPEND = 0x1,
    INSTALLLOGATTRIBUTES_FLUSHEACHLINE = 0x2,
} INSTALLLOGATTRIBUTES;

#ifdef __cplusplus
extern "C" {
#endif
// lpProductBuf receives a product code in braces: 39 characters with the NUL.
UINT WINAPI MsiEnumRelatedProductsA(LPCSTR lpUpgradeCode, DWORD dwReserved, DWORD iProductIndex,
                                    LPSTR lpProductBuf);
INSTALLSTATE WINAPI MsiQueryProductStateA(LPCSTR szProduct);

// Installs the package with "PROPERTY=value" settings (values in double quotes may hold blanks;
// a quote inside is doubled), using the process's log mode and user interface level.
UINT WINAPI MsiInstallProductA(LPCSTR szPackagePath, LPCSTR szCommandLine);
// Sets the log of every later installation of the process; a null path turns logging off.
UINT WINAPI MsiEnableLogA(DWORD dwLogMode, LPCSTR szLogFile, DWORD dwLogAttributes);
// Returns the previous level, or INSTALLUILEVEL_NOCHANGE for a level it does not know.
INSTALLUILEVEL WINAPI MsiSetInternalUI(INSTALLUILEVEL dwUILevel, HWND* phWnd);
#ifdef __cplusplus
}
#endif
