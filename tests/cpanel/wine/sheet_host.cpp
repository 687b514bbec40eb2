// qx4rsheet: loads qx4rctrl.dll the way the display-properties sheet does, asks it for its page
// and shows the page in a property sheet; optionally opens the Configure dialog. Once the window
// has settled it writes the texts of every window it shows (UTF-8), and the window's place on the
// screen, so a test can take and check a screenshot.
//
//   qx4rsheet --language en|ja --dialog page|configure|details --texts FILE --ready FILE [--seconds N]
//             [--setup-registry]
//   qx4rsheet --check-server     the COM server's answers, one "ok" or "FAILED" line each
//   qx4rsheet --check-page       the page's actions through its controls, checked in the registry
#define CINTERFACE
#define COBJMACROS
#include <windows.h>
#include <commctrl.h>
#include <objbase.h>
#include <shlobj.h>

#include <stdio.h>
#include <string.h>
#include <wchar.h>

#include "common/registry_names.h"
#include "cpanel/res/resource.h"

namespace {

const CLSID kExtensionClass = {0x6B1E4C52, 0x3D0A, 0x4F7E, {0x9A, 0x51, 0x51, 0x58, 0x34, 0x52, 0x43, 0xA1}};

// The callbacks here get no usable context argument: AddPage is handed 0 and a timer procedure has
// none. They share their state through this one struct instead. The string members point into the
// array from CommandLineToArgvW, which is kept until the process ends.
struct Host {
    const wchar_t* language = L"en";
    const wchar_t* dialog = L"page";
    const wchar_t* textsFile = nullptr;
    const wchar_t* readyFile = nullptr;
    // Tick counts half seconds, so the default of 6 closes the window at tick 12 at the earliest.
    int seconds = 6;
    bool setupRegistry = false;
    // Filled by AddPage and passed as the header's phpage. PropertySheetW takes the pages over;
    // CheckServer builds no sheet and destroys them itself.
    HPROPSHEETPAGE pages[4] = {};
    int pageCount = 0;
    HWND sheet = nullptr;
    int ticks = 0;
    // Open only while WriteTexts runs. WriteUtf8, WriteChild and WriteTopLevel use it without a
    // test for null, so they may be called only from there.
    FILE* texts = nullptr;
};

Host g_host;

// FALSE tells the extension that the page was not taken, so its handle stays the extension's to
// destroy. This happens from the fifth page on.
BOOL CALLBACK AddPage(HPROPSHEETPAGE page, LPARAM)
{
    if (g_host.pageCount >= 4) {
        return FALSE;
    }
    g_host.pages[g_host.pageCount++] = page;
    return TRUE;
}

// Changes the key state that the library and the page look at, not just one window's input. A
// press needs its release, or the key stays down for whatever runs next.
void PressKey(BYTE key, bool down) { keybd_event(key, 0, down ? 0 : KEYEVENTF_KEYUP, 0); }

// Needs g_host.texts open. The length -1 makes the conversion include the terminator, which fputs
// depends on; an empty text converts to length 1 and writes nothing. A text that does not fit in
// the buffer gives 0 and is left out whole.
void WriteUtf8(const wchar_t* text)
{
    char buffer[2048];
    int length = WideCharToMultiByte(CP_UTF8, 0, text, -1, buffer, sizeof buffer, nullptr, nullptr);
    if (length > 0) {
        fputs(buffer, g_host.texts);
    }
}

// Writes one line per visible control, such as "child 1 Button OK", then the contents of lists.
// EnumChildWindows also visits the children of children, so starting at the sheet reaches the
// controls on its page. TRUE is returned for hidden windows too, because FALSE would end the
// enumeration.
BOOL CALLBACK WriteChild(HWND window, LPARAM)
{
    if (!IsWindowVisible(window)) {
        return TRUE;
    }
    // Used for the caption first and then again for each cell or list line, so the caption must be
    // written before the lists are read. The limits below, 1024 and 1000, depend on its size.
    wchar_t text[1024];
    wchar_t className[64];
    GetWindowTextW(window, text, 1024);
    GetClassNameW(window, className, 64);
    fprintf(g_host.texts, "child %d ", GetDlgCtrlID(window));
    WriteUtf8(className);
    fputs(" ", g_host.texts);
    WriteUtf8(text);
    fputs("\n", g_host.texts);
    // A list view: its rows, cells separated by " | ".
    if (_wcsicmp(className, L"SysListView32") == 0) {
        LRESULT rows = SendMessageW(window, LVM_GETITEMCOUNT, 0, 0);
        for (LRESULT row = 0; row < rows && row < 100; ++row) {
            fprintf(g_host.texts, "row %d ", (int)row);
            // Five cells are asked for whatever the list's own column count, so a row line has
            // four separators: "row 0 a | b | c | d | e".
            for (int column = 0; column < 5; ++column) {
                LVITEMW item;
                // The row travels in wParam and only the subitem, buffer and buffer size in the
                // structure. The rest must not hold stack remains.
                ZeroMemory(&item, sizeof item);
                item.iSubItem = column;
                item.pszText = text;
                item.cchTextMax = 1024;
                SendMessageW(window, LVM_GETITEMTEXTW, (WPARAM)row, (LPARAM)&item);
                if (column) {
                    fputs(" | ", g_host.texts);
                }
                WriteUtf8(text);
            }
            fputs("\n", g_host.texts);
        }
    }
    // List boxes: their lines too (the configuration list, the version warnings).
    if (_wcsicmp(className, L"ListBox") == 0) {
        LRESULT count = SendMessageW(window, LB_GETCOUNT, 0, 0);
        for (LRESULT i = 0; i < count && i < 64; ++i) {
            // LB_GETTEXT takes no buffer size and would write past the end for a long line, so the
            // length is asked first. Anything under 1000 characters fits in 1024 with its
            // terminator.
            if (SendMessageW(window, LB_GETTEXTLEN, (WPARAM)i, 0) < 1000) {
                SendMessageW(window, LB_GETTEXT, (WPARAM)i, (LPARAM)text);
                fprintf(g_host.texts, "line %d ", GetDlgCtrlID(window));
                WriteUtf8(text);
                fputs("\n", g_host.texts);
            }
        }
    }
    return TRUE;
}

// The topmost window of this thread is the one on show: the Configure dialog once it is open.
BOOL CALLBACK WriteTopLevel(HWND window, LPARAM)
{
    if (!IsWindowVisible(window)) {
        return TRUE;
    }
    RECT rect;
    GetWindowRect(window, &rect);
    wchar_t text[512];
    GetWindowTextW(window, text, 512);
    // Left, top, width and height in screen pixels: a window from (40, 40) to (440, 540) gives
    // "window 40 40 400 500". A test can cut its screenshot with these numbers.
    fprintf(g_host.texts, "window %ld %ld %ld %ld ", rect.left, rect.top, rect.right - rect.left, rect.bottom - rect.top);
    WriteUtf8(text);
    fputs("\n", g_host.texts);
    EnumChildWindows(window, WriteChild, 0);
    return TRUE;
}

// The dialog asked for: Configure has the display-list box, Details its list view.
int WantedControl() { return wcscmp(g_host.dialog, L"details") == 0 ? IDC_DETAILS_LIST : IDC_USE_NCL; }

// Dialogs have no class of their own to tell them apart, so the one wanted is known by a control
// it contains. FALSE ends the search at the first match; without a match the caller's handle stays
// null.
BOOL CALLBACK MatchConfigure(HWND window, LPARAM out)
{
    if (window != g_host.sheet && IsWindowVisible(window) && GetDlgItem(window, WantedControl())) {
        *(HWND*)out = window;
        return FALSE;
    }
    return TRUE;
}

// Looks only at the calling thread's windows, so it must run on the thread that shows the dialog.
// Null means the dialog is not open or not visible yet, and Tick then tries again.
HWND FindConfigureDialog()
{
    HWND found = nullptr;
    EnumThreadWindows(GetCurrentThreadId(), MatchConfigure, (LPARAM)&found);
    return found;
}

// Writes the sheet for "page" and otherwise the open dialog alone, without the sheet behind it.
void WriteTexts()
{
    g_host.texts = _wfopen(g_host.textsFile, L"w");
    if (g_host.texts) {
        HWND shown = wcscmp(g_host.dialog, L"page") != 0 ? FindConfigureDialog() : g_host.sheet;
        if (shown) {
            WriteTopLevel(shown, 0);
        }
        fclose(g_host.texts);
        g_host.texts = nullptr;
    }
    // Created last, after the texts are closed, so a test that waits for this file finds the other
    // one complete.
    if (g_host.readyFile) {
        FILE* ready = _wfopen(g_host.readyFile, L"w");
        if (ready) {
            fclose(ready);
        }
    }
}

// Every half second: open the dialog, let it settle, write the texts, and at the end close.
// Each step waits for the one before, however slowly the machine runs.
void CALLBACK Tick(HWND, UINT, UINT_PTR, DWORD)
{
    // These record how far the run has come and are set in this order. A tick performs at most one
    // step and returns, which gives the window at least half a second to react before the next.
    static bool clicked, moved, written;
    ++g_host.ticks;
    bool configure = wcscmp(g_host.dialog, L"page") != 0;
    bool details = wcscmp(g_host.dialog, L"details") == 0;
    // Asked for again on each tick, as the page may not exist yet on the first ones.
    HWND page = (HWND)SendMessageW(g_host.sheet, PSM_GETCURRENTPAGEHWND, 0, 0);
    if (configure && !clicked && g_host.ticks >= 2 && page) {
        // As a click on Modify tells the page, without the button's capture of the mouse; with
        // Ctrl and D held it opens Details.
        if (details) {
            PressKey(VK_CONTROL, true);
            PressKey('D', true);
        }
        // Posted, not sent: the page answers by running a modal dialog, and a sent message would
        // keep this call waiting until that dialog closed. The dialog's own message loop goes on
        // dispatching the timer, so later ticks still arrive here.
        PostMessageW(page, WM_COMMAND, MAKEWPARAM(IDC_MODIFY, BN_CLICKED), (LPARAM)GetDlgItem(page, IDC_MODIFY));
        clicked = true;
        return;
    }
    if (configure && clicked && !moved) {
        // Without a window manager, wine puts a dialog that a modal loop shows on the screen only
        // once it moves; a window manager would have placed it.
        if (HWND dialog = FindConfigureDialog()) {
            // The posted click is handled only after its tick has returned, so Ctrl and D stay
            // down until the dialog is seen. Releasing them right after the post could open
            // Configure instead.
            if (details) {
                PressKey('D', false);
                PressKey(VK_CONTROL, false);
            }
            RECT rect;
            GetWindowRect(dialog, &rect);
            // SWP_NOSIZE makes the two zeros count for nothing. A dialog at (100, 80) goes to
            // (120, 100) and keeps its size.
            SetWindowPos(dialog, HWND_TOP, rect.left + 20, rect.top + 20, 0, 0, SWP_NOSIZE);
            // RDW_UPDATENOW paints the dialog and its controls before the call returns, so the
            // next tick finds them drawn.
            RedrawWindow(dialog, nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_FRAME | RDW_ALLCHILDREN | RDW_UPDATENOW);
            moved = true;
        }
        return;
    }
    // Tick 5 is two and a half seconds after the start. A dialog must also have been moved by an
    // earlier tick. Without a texts file this step is not taken, and the run goes on to the limit
    // of 120 ticks.
    if (!written && g_host.ticks >= 5 && (!configure || moved) && g_host.textsFile) {
        WriteTexts();
        written = true;
        return;
    }
    // With 1 second asked for, the texts are written at tick 5 at the earliest and the close
    // follows at tick 6. Tick 120, a full minute, ends a run whose dialog did not appear.
    if ((written && g_host.ticks >= 2 * g_host.seconds) || g_host.ticks >= 120) {
        // The dialog is cancelled before its owner goes, so that its modal loop can return to the
        // page while the page still exists.
        if (HWND dialog = FindConfigureDialog()) {
            SendMessageW(dialog, WM_COMMAND, IDCANCEL, 0);
        }
        DestroyWindow(g_host.sheet);
        // Ends the GetMessageW loop in wWinMain, which destroying the sheet alone would not do.
        PostQuitMessage(0);
    }
}

// The size must include the terminator, which the callers get from sizeof on their arrays. Missing
// keys along the path are created. A failure is not reported; the value is then simply absent.
void SetText(HKEY root, const char* path, const char* name, DWORD type, const char* text, DWORD bytes)
{
    HKEY key = nullptr;
    if (RegCreateKeyExA(root, path, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr) == ERROR_SUCCESS) {
        RegSetValueExA(key, name, 0, type, (const BYTE*)text, bytes);
        RegCloseKey(key);
    }
}

// Registers the suite's files as an installation does, so the page finds their versions.
void SetUpRegistry()
{
    const char image[] = "System32\\drivers\\qx4r.sys";
    SetText(HKEY_LOCAL_MACHINE, "SYSTEM\\CurrentControlSet\\Services\\QX4R", "ImagePath", REG_EXPAND_SZ, image,
            sizeof image);
    const char icd[] = "qx4rogl.dll";
    SetText(HKEY_LOCAL_MACHINE, QX4R_OPENGL_DRIVERS_KEY, QX4R_OPENGL_DRIVER_NAME, REG_SZ, icd, sizeof icd);
    // The written NUL and the literal's own one give the two that end a REG_MULTI_SZ: 7 letters
    // and 2 terminators, 9 bytes by sizeof.
    const char display[] = "QX4RGDI\0";
    SetText(HKEY_LOCAL_MACHINE, QX4R_MINIPORT_DEVICE_KEY, "InstalledDisplayDrivers", REG_MULTI_SZ, display,
            sizeof display);
}

// Declared early because CheckPage uses it ahead of its definition.
int Fail(const char* what);

// ---- the COM server's answers ----------------------------------------------------------------

// A data object that has no file-drop format: the extension must then add no page.
struct RefusingData {
    // Must stay the first member. A COM interface pointer points at its table pointer, and only
    // this layout lets a RefusingData be cast to IDataObject and back.
    const IDataObjectVtbl* table;
    // Kept only for the checks to read. The objects live on the stack, so reaching zero frees
    // nothing.
    LONG references;
};

// A successful query hands out a new reference and therefore counts it. An unknown interface must
// clear the out pointer as well as fail.
HRESULT STDMETHODCALLTYPE DataQuery(IDataObject* self, REFIID iid, void** out)
{
    if (IsEqualIID(iid, IID_IUnknown) || IsEqualIID(iid, IID_IDataObject)) {
        *out = self;
        ++((RefusingData*)self)->references;
        return S_OK;
    }
    *out = nullptr;
    return E_NOINTERFACE;
}
ULONG STDMETHODCALLTYPE DataAddRef(IDataObject* self) { return (ULONG)++((RefusingData*)self)->references; }
ULONG STDMETHODCALLTYPE DataRelease(IDataObject* self) { return (ULONG)--((RefusingData*)self)->references; }
// The same refusal for whatever format is asked, the file-drop one included; DataQueryGetData
// agrees with it.
HRESULT STDMETHODCALLTYPE DataGetData(IDataObject*, FORMATETC*, STGMEDIUM*) { return DV_E_FORMATETC; }
HRESULT STDMETHODCALLTYPE DataGetDataHere(IDataObject*, FORMATETC*, STGMEDIUM*) { return E_NOTIMPL; }
HRESULT STDMETHODCALLTYPE DataQueryGetData(IDataObject*, FORMATETC*) { return DV_E_FORMATETC; }
HRESULT STDMETHODCALLTYPE DataCanonical(IDataObject*, FORMATETC*, FORMATETC*) { return E_NOTIMPL; }
HRESULT STDMETHODCALLTYPE DataSetData(IDataObject*, FORMATETC*, STGMEDIUM*, BOOL) { return E_NOTIMPL; }
HRESULT STDMETHODCALLTYPE DataEnum(IDataObject*, DWORD, IEnumFORMATETC**) { return E_NOTIMPL; }
HRESULT STDMETHODCALLTYPE DataAdvise(IDataObject*, FORMATETC*, DWORD, IAdviseSink*, DWORD*) { return E_NOTIMPL; }
HRESULT STDMETHODCALLTYPE DataUnadvise(IDataObject*, DWORD) { return E_NOTIMPL; }
HRESULT STDMETHODCALLTYPE DataEnumAdvise(IDataObject*, IEnumSTATDATA**) { return E_NOTIMPL; }

// The order must be that of IDataObjectVtbl. GetData and GetDataHere have the same signature, so
// the compiler would accept those two swapped.
const IDataObjectVtbl kRefusingDataTable = {DataQuery,       DataAddRef,     DataRelease, DataGetData,
                                            DataGetDataHere, DataQueryGetData, DataCanonical, DataSetData,
                                            DataEnum,        DataAdvise,     DataUnadvise, DataEnumAdvise};

// Raised by Check alone. Both check modes turn it into their exit code, 1 for any failure.
int g_checkFailures = 0;

// The flush after each line keeps the results already reached if a later call into the library
// crashes while the output goes to a file or pipe.
void Check(bool good, const char* what)
{
    printf("%s %s\n", good ? "ok" : "FAILED", what);
    fflush(stdout);
    if (!good) {
        ++g_checkFailures;
    }
}

// Walks from the load through factory, object and pages to the last release, with DllCanUnloadNow
// asked at several stages to see that live objects are counted. Where a later step would have no
// pointer to work with, it returns 1 at once, without the final count.
int CheckServer()
{
    // No key held and no board's display driver under wine: the library refuses to load.
    HMODULE refused = LoadLibraryW(L"qx4rctrl.dll");
    Check(refused == nullptr, "without the board's display driver the library does not load");
    // A library left loaded would only be counted up by the next LoadLibraryW, and its load check
    // would not run again with A held.
    if (refused) {
        FreeLibrary(refused);
    }
    PressKey('A', true);
    HMODULE module = LoadLibraryW(L"qx4rctrl.dll");
    PressKey('A', false);
    Check(module != nullptr, "holding A loads it all the same");
    if (!module) {
        return 1;
    }
    typedef HRESULT(STDAPICALLTYPE * GetClassObject)(REFCLSID, REFIID, void**);
    typedef HRESULT(STDAPICALLTYPE * CanUnloadNow)(void);
    GetClassObject getClassObject = (GetClassObject)(void*)GetProcAddress(module, "DllGetClassObject");
    CanUnloadNow canUnloadNow = (CanUnloadNow)(void*)GetProcAddress(module, "DllCanUnloadNow");
    // GetProcAddress compares the exact name, so an export carrying a calling-convention
    // decoration would come back null.
    Check(getClassObject && canUnloadNow, "both exports are there by name");
    if (!getClassObject || !canUnloadNow) {
        return 1;
    }
    Check(canUnloadNow() == S_OK, "nothing alive: it can unload");

    const CLSID other = {0x12345678, 0x1234, 0x1234, {1, 2, 3, 4, 5, 6, 7, 8}};
    // Starts as its own address, not null, so the check can tell that the call itself cleared it.
    // The pointers named wrong and aggregated below work the same way.
    void* none = &none;
    Check(getClassObject(other, IID_IClassFactory, &none) == CLASS_E_CLASSNOTAVAILABLE && none == nullptr,
          "another class: CLASS_E_CLASSNOTAVAILABLE");

    IClassFactory* factory = nullptr;
    Check(SUCCEEDED(getClassObject(kExtensionClass, IID_IClassFactory, (void**)&factory)) && factory,
          "the extension's class has a factory");
    if (!factory) {
        return 1;
    }
    // From here on S_FALSE is expected until the last object is released.
    Check(canUnloadNow() == S_FALSE, "a live factory keeps it loaded");
    IUnknown* unknown = nullptr;
    Check(SUCCEEDED(IClassFactory_QueryInterface(factory, IID_IUnknown, (void**)&unknown)) && unknown,
          "the factory answers IUnknown");
    if (unknown) {
        IUnknown_Release(unknown);
    }
    void* wrong = &wrong;
    Check(IClassFactory_QueryInterface(factory, IID_IShellExtInit, &wrong) == E_NOINTERFACE && wrong == nullptr,
          "the factory is no shell extension");
    // Stands in for an outer object. The first three entries of its table are those of IUnknown,
    // so the cast holds, and any outer pointer but null asks for aggregation.
    RefusingData outer = {&kRefusingDataTable, 1};
    void* aggregated = &aggregated;
    Check(IClassFactory_CreateInstance(factory, (IUnknown*)&outer, IID_IUnknown, &aggregated) ==
                  CLASS_E_NOAGGREGATION &&
              aggregated == nullptr,
          "aggregation is refused");

    IShellExtInit* init = nullptr;
    Check(SUCCEEDED(IClassFactory_CreateInstance(factory, nullptr, IID_IShellExtInit, (void**)&init)) && init,
          "the object answers IShellExtInit");
    // The object lives on without its factory. Releasing the factory now also means that the later
    // S_FALSE comes from the object or its page.
    IClassFactory_Release(factory);
    if (!init) {
        return 1;
    }
    IShellPropSheetExt* sheet = nullptr;
    Check(SUCCEEDED(IShellExtInit_QueryInterface(init, IID_IShellPropSheetExt, (void**)&sheet)) && sheet,
          "and IShellPropSheetExt");
    if (!sheet) {
        return 1;
    }
    Check(IShellPropSheetExt_ReplacePage(sheet, 0, AddPage, 0) == E_FAIL, "ReplacePage: E_FAIL");

    // Begins with this function's own reference, so 2 after Initialize means the extension took
    // exactly one. The variable must outlive that reference, which the Initialize with null below
    // gives back.
    RefusingData data = {&kRefusingDataTable, 1};
    Check(SUCCEEDED(IShellExtInit_Initialize(init, nullptr, (IDataObject*)&data, nullptr)) && data.references == 2,
          "Initialize keeps a reference to the data object");
    // Makes the next check count only the pages of this one AddPages call.
    g_host.pageCount = 0;
    IShellPropSheetExt_AddPages(sheet, AddPage, 0);
    Check(g_host.pageCount == 0, "a data object without the file-drop format: no page");
    IShellExtInit_Initialize(init, nullptr, nullptr, nullptr);
    Check(data.references == 1, "a later Initialize lets the earlier data object go");
    IShellPropSheetExt_AddPages(sheet, AddPage, 0);
    Check(g_host.pageCount == 1, "without a data object: one page");
    Check(canUnloadNow() == S_FALSE, "a page or object alive keeps it loaded");
    // No sheet took these pages over, so they are destroyed by hand. This has to come before the
    // last check, as a live page may also keep the library loaded.
    for (int i = 0; i < g_host.pageCount; ++i) {
        DestroyPropertySheetPage(g_host.pages[i]);
    }
    IShellPropSheetExt_Release(sheet);
    IShellExtInit_Release(init);
    Check(canUnloadNow() == S_OK, "everything released: it can unload");
    printf("%d failed\n", g_checkFailures);
    return g_checkFailures ? 1 : 0;
}

// ---- the page's actions through its controls -----------------------------------------------------

// What to do with the next dialog or message box the page opens (from inside its modal loop).
void (*g_answer)(HWND dialog);
// A timer without a window gets its number from SetTimer, and KillTimer needs that number to stop
// it.
UINT_PTR g_answerTimer;

// "#32770" is the system's class for dialogs, message boxes included. The property sheet has it
// too and must be ruled out by its handle. A longer class name is cut to 15 characters and cannot
// match by that.
BOOL CALLBACK MatchModal(HWND window, LPARAM out)
{
    wchar_t className[16];
    GetClassNameW(window, className, 16);
    if (window != g_host.sheet && IsWindowVisible(window) && wcscmp(className, L"#32770") == 0) {
        *(HWND*)out = window;
        return FALSE;
    }
    return TRUE;
}

// Does nothing until a dialog is visible, then answers once. The timer and g_answer are cleared
// before the answer runs, because the answer can open a further message loop where another tick
// would arrive. The cleared pointer also tells PressAnswered that a dialog came.
void CALLBACK AnswerTick(HWND, UINT, UINT_PTR, DWORD)
{
    HWND dialog = nullptr;
    EnumThreadWindows(GetCurrentThreadId(), MatchModal, (LPARAM)&dialog);
    if (dialog && g_answer) {
        KillTimer(nullptr, g_answerTimer);
        void (*answer)(HWND) = g_answer;
        g_answer = nullptr;
        answer(dialog);
    }
}

// Sends the parent what a click would send and returns when it has been handled. It does not look
// whether the button is enabled; the checks use Enabled for that.
void Press(HWND dialog, int id) { SendMessageW(dialog, WM_COMMAND, MAKEWPARAM(id, BN_CLICKED), (LPARAM)GetDlgItem(dialog, id)); }
void AnswerOk(HWND dialog) { Press(dialog, IDOK); }
void AnswerYes(HWND dialog) { Press(dialog, IDYES); }
void AnswerToggleFinish(HWND dialog)
{
    // BM_CLICK goes through the button itself, so its check mark can change. Press would only
    // notify the dialog and leave the button as it was.
    SendMessageW(GetDlgItem(dialog, IDC_DISABLE_FINISH), BM_CLICK, 0, 0);
    Press(dialog, IDOK);
}
void AnswerName(HWND dialog)
{
    SetDlgItemTextW(dialog, IDC_NAME_EDIT, L"Mine");
    Press(dialog, IDOK);
}

// Presses a page button while a timer stands ready to answer the dialog it opens.
void PressAnswered(HWND page, int button, void (*answer)(HWND))
{
    // The answer and its timer must be in place before the press, which returns only after the
    // dialog has closed. The dialog's modal loop is what dispatches AnswerTick.
    g_answer = answer;
    g_answerTimer = SetTimer(nullptr, 0, 200, AnswerTick);
    Press(page, button);
    // Still set means no dialog opened. The timer is stopped so that it cannot answer the dialog
    // of a later step.
    if (g_answer) {
        KillTimer(nullptr, g_answerTimer);
        g_answer = nullptr;
    }
}

// LB_SETCURSEL does not notify the parent, so the selection change is sent by hand. Without it the
// page would not adjust its buttons.
void Select(HWND page, int index)
{
    HWND list = GetDlgItem(page, IDC_CONFIG_LIST);
    SendMessageW(list, LB_SETCURSEL, (WPARAM)index, 0);
    SendMessageW(page, WM_COMMAND, MAKEWPARAM(IDC_CONFIG_LIST, LBN_SELCHANGE), (LPARAM)list);
}

// Compares the whole label, so "Performance(*)" is not "Performance". For an index past the end
// the buffer stays empty and matches no name.
bool ItemIs(HWND page, int index, const char* text)
{
    char item[512] = "";
    HWND list = GetDlgItem(page, IDC_CONFIG_LIST);
    if (SendMessageA(list, LB_GETTEXTLEN, (WPARAM)index, 0) >= 500) {
        return false;
    }
    SendMessageA(list, LB_GETTEXT, (WPARAM)index, (LPARAM)item);
    return strcmp(item, text) == 0;
}

bool TextIs(HWND page, int id, const char* text)
{
    char shown[512] = "";
    GetDlgItemTextA(page, id, shown, sizeof shown);
    return strcmp(shown, text) == 0;
}

bool Enabled(HWND page, int id) { return IsWindowEnabled(GetDlgItem(page, id)) != 0; }

// 0xFFFFFFFF means that the key or value is missing or is no DWORD; a stored 0xFFFFFFFF looks the
// same. It is set again after a failed query because the call may already have written to the
// variable.
DWORD RegistryNumber(const char* path, const char* name)
{
    HKEY key = nullptr;
    DWORD value = 0xFFFFFFFF, size = 4, type = 0;
    if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, path, 0, KEY_READ, &key) == ERROR_SUCCESS) {
        if (RegQueryValueExA(key, name, nullptr, &type, (BYTE*)&value, &size) != ERROR_SUCCESS || type != REG_DWORD) {
            value = 0xFFFFFFFF;
        }
        RegCloseKey(key);
    }
    return value;
}

// The size passed is one less than the zeroed buffer, so the text is terminated even when it was
// stored without a NUL. Only REG_SZ counts: the same text as REG_EXPAND_SZ is a difference.
bool RegistryTextIs(const char* path, const char* name, const char* text)
{
    HKEY key = nullptr;
    char value[512] = "";
    DWORD size = sizeof value - 1, type = 0;
    bool same = false;
    if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, path, 0, KEY_READ, &key) == ERROR_SUCCESS) {
        same = RegQueryValueExA(key, name, nullptr, &type, (BYTE*)value, &size) == ERROR_SUCCESS && type == REG_SZ &&
               strcmp(value, text) == 0;
        RegCloseKey(key);
    }
    return same;
}

bool KeyExists(const char* path)
{
    HKEY key = nullptr;
    if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, path, 0, KEY_READ, &key) != ERROR_SUCCESS) {
        return false;
    }
    RegCloseKey(key);
    return true;
}

// One continuous session: each step starts from the selection, the names and the registry the one
// before left, so steps cannot be reordered or dropped alone.
int CheckPage()
{
    // A machine where no configuration was ever applied.
    RegDeleteKeyA(HKEY_LOCAL_MACHINE, QX4R_CONTROL_KEY "\\User000");
    // RegDeleteKeyA refuses a key that has subkeys, so these go before their parent. Keys that do
    // not exist are no error here.
    RegDeleteKeyA(HKEY_LOCAL_MACHINE, QX4R_CONTROL_KEY "\\System001");
    RegDeleteKeyA(HKEY_LOCAL_MACHINE, QX4R_CONTROL_KEY);
    RegDeleteKeyA(HKEY_LOCAL_MACHINE, QX4R_OPENGL_OPTIONS_KEY);

    PressKey('A', true);
    // The labels compared below are English, so E is held together with A during the load.
    PressKey('E', true);
    HMODULE module = LoadLibraryW(L"qx4rctrl.dll");
    PressKey('E', false);
    PressKey('A', false);
    if (!module) {
        return Fail("qx4rctrl.dll did not load");
    }
    typedef HRESULT(STDAPICALLTYPE * GetClassObject)(REFCLSID, REFIID, void**);
    GetClassObject getClassObject = (GetClassObject)(void*)GetProcAddress(module, "DllGetClassObject");
    IClassFactory* factory = nullptr;
    IShellPropSheetExt* extension = nullptr;
    // The order of the conditions matters: the factory is used only after the call that provides
    // it has succeeded.
    if (!getClassObject || FAILED(getClassObject(kExtensionClass, IID_IClassFactory, (void**)&factory)) ||
        FAILED(IClassFactory_CreateInstance(factory, nullptr, IID_IShellPropSheetExt, (void**)&extension))) {
        return Fail("no extension object");
    }
    IClassFactory_Release(factory);
    IShellPropSheetExt_AddPages(extension, AddPage, 0);
    PROPSHEETHEADERW header;
    ZeroMemory(&header, sizeof header);
    header.dwSize = sizeof header;
    // Modeless makes PropertySheetW return the window at once, and the checks then drive it with
    // sent messages. The Apply button is left in, unlike in wWinMain.
    header.dwFlags = PSH_MODELESS;
    header.pszCaption = L"Display Properties";
    header.nPages = (UINT)g_host.pageCount;
    header.phpage = g_host.pages;
    g_host.sheet = (HWND)PropertySheetW(&header);
    HWND page = g_host.sheet ? (HWND)SendMessageW(g_host.sheet, PSM_GETCURRENTPAGEHWND, 0, 0) : nullptr;
    if (!page) {
        return Fail("the page did not open");
    }
    HWND list = GetDlgItem(page, IDC_CONFIG_LIST);
    Check(SendMessageW(list, LB_GETCOUNT, 0, 0) == 9, "the nine built-in configurations are listed");
    Check(TextIs(page, IDC_CURRENT_SETTING, "Standard"), "Standard is the current setting");

    Select(page, 1);
    Check(Enabled(page, IDC_MODIFY) && Enabled(page, IDC_DUPLICATE) && !Enabled(page, IDC_DEFAULT) &&
              !Enabled(page, IDC_RENAME) && !Enabled(page, IDC_REMOVE),
          "a built-in configuration: Modify and Duplicate only");
    // PSM_APPLY has the sheet notify its page as the Apply button would, so the registry can be
    // read as soon as the call returns.
    SendMessageW(g_host.sheet, PSM_APPLY, 0, 0);
    Check(RegistryNumber(QX4R_OPENGL_OPTIONS_KEY, "TerminateMode") == 0x22 &&
              RegistryNumber(QX4R_OPENGL_OPTIONS_KEY, "UseNCL") == 1,
          "Apply writes Performance's options for the client driver");
    Check(RegistryTextIs(QX4R_CONTROL_KEY, "CurrentConfig", "System001"), "and remembers it as applied");
    Check(TextIs(page, IDC_CURRENT_SETTING, "Performance"), "the current setting shows it");

    PressAnswered(page, IDC_MODIFY, AnswerToggleFinish);
    Check(ItemIs(page, 1, "Performance(*)") && Enabled(page, IDC_DEFAULT),
          "the Configure dialog's OK changes the values: the label gets its mark");
    PressAnswered(page, IDC_DEFAULT, AnswerYes);
    Check(ItemIs(page, 1, "Performance") && !Enabled(page, IDC_DEFAULT), "Default's Yes brings the built-in values back");

    // The nine entries have the indexes 0 to 8, so the copy comes in at 9 and the count becomes
    // 10. It is also selected, since Rename and Apply below act on it without a call of Select.
    PressAnswered(page, IDC_DUPLICATE, AnswerOk);
    Check(SendMessageW(list, LB_GETCOUNT, 0, 0) == 10 && ItemIs(page, 9, "Performance(User setting 1)"),
          "Duplicate adds the proposed name at the end");
    Check(Enabled(page, IDC_RENAME) && Enabled(page, IDC_REMOVE), "a user configuration can be renamed and removed");
    PressAnswered(page, IDC_RENAME, AnswerName);
    Check(ItemIs(page, 9, "Mine"), "Rename changes the name");
    SendMessageW(g_host.sheet, PSM_APPLY, 0, 0);
    Check(RegistryTextIs(QX4R_CONTROL_KEY "\\User000", "ConfigName", "Mine") &&
              RegistryTextIs(QX4R_CONTROL_KEY "\\User000", "BaseConfig", "System001") &&
              RegistryTextIs(QX4R_CONTROL_KEY, "CurrentConfig", "User000"),
          "Apply stores the user configuration");
    Check(!Enabled(page, IDC_REMOVE), "the applied configuration cannot be removed");

    // Applying Standard takes User000 out of use. Without this step Remove would still be disabled
    // for the entry.
    Select(page, 0);
    SendMessageW(g_host.sheet, PSM_APPLY, 0, 0);
    // RegistryNumber's 0xFFFFFFFF stands for an absent value here: the 0x22 written by the earlier
    // Apply must be gone, not replaced by a default.
    Check(RegistryNumber(QX4R_OPENGL_OPTIONS_KEY, "TerminateMode") == 0xFFFFFFFF,
          "applying Standard leaves only values that differ from the defaults");
    Select(page, 9);
    PressAnswered(page, IDC_REMOVE, AnswerYes);
    // No PSM_APPLY is sent between the answer and this check, so the key's absence shows that the
    // deletion does not wait for Apply.
    Check(SendMessageW(list, LB_GETCOUNT, 0, 0) == 9 && !KeyExists(QX4R_CONTROL_KEY "\\User000"),
          "Remove's Yes deletes the configuration at once");
    Check(ItemIs(page, 8, "Unigraphics / U-Graph"), "and the list is as before");

    DestroyWindow(g_host.sheet);
    IShellPropSheetExt_Release(extension);
    printf("%d failed\n", g_checkFailures);
    return g_checkFailures ? 1 : 0;
}

// The result is 1 so that callers can write "return Fail(...)" as their exit code. It does not add
// to g_checkFailures.
int Fail(const char* what)
{
    fprintf(stderr, "qx4rsheet: %s\n", what);
    return 1;
}

}  // namespace

// Arguments are taken in order, and a check mode runs as soon as it is met, so options after it
// are not read.
int WINAPI wWinMain(HINSTANCE, HINSTANCE, LPWSTR, int)
{
    int argc = 0;
    LPWSTR* argv = CommandLineToArgvW(GetCommandLineW(), &argc);
    for (int i = 1; argv && i < argc; ++i) {
        // An option that needs a value matches only if one follows. "--seconds" as the last
        // argument therefore ends in "unknown argument".
        bool more = i + 1 < argc;
        if (wcscmp(argv[i], L"--language") == 0 && more) {
            g_host.language = argv[++i];
        } else if (wcscmp(argv[i], L"--dialog") == 0 && more) {
            g_host.dialog = argv[++i];
        } else if (wcscmp(argv[i], L"--texts") == 0 && more) {
            g_host.textsFile = argv[++i];
        } else if (wcscmp(argv[i], L"--ready") == 0 && more) {
            g_host.readyFile = argv[++i];
        } else if (wcscmp(argv[i], L"--seconds") == 0 && more) {
            g_host.seconds = _wtoi(argv[++i]);
        } else if (wcscmp(argv[i], L"--setup-registry") == 0) {
            g_host.setupRegistry = true;
        } else if (wcscmp(argv[i], L"--check-server") == 0) {
            InitCommonControls();
            return CheckServer();
        } else if (wcscmp(argv[i], L"--check-page") == 0) {
            InitCommonControls();
            return CheckPage();
        } else {
            return Fail("unknown argument");
        }
    }
    // Done before the library is loaded and its page made, so the entries are there whenever they
    // are read.
    if (g_host.setupRegistry) {
        SetUpRegistry();
    }
    InitCommonControls();
    CoInitialize(nullptr);

    // The extension's own overrides: A skips the check for the board's display driver, E and J
    // choose the resources' language.
    BYTE language = wcscmp(g_host.language, L"ja") == 0 ? 'J' : 'E';
    // The keys need to be down only while LoadLibraryW runs. Any language other than "ja" gives E.
    PressKey('A', true);
    PressKey(language, true);
    HMODULE module = LoadLibraryW(L"qx4rctrl.dll");
    PressKey(language, false);
    PressKey('A', false);
    if (!module) {
        return Fail("qx4rctrl.dll did not load");
    }
    typedef HRESULT(STDAPICALLTYPE * GetClassObject)(REFCLSID, REFIID, void**);
    GetClassObject getClassObject = (GetClassObject)(void*)GetProcAddress(module, "DllGetClassObject");
    if (!getClassObject) {
        return Fail("no DllGetClassObject");
    }
    IClassFactory* factory = nullptr;
    if (FAILED(getClassObject(kExtensionClass, IID_IClassFactory, (void**)&factory))) {
        return Fail("no class factory");
    }
    IShellPropSheetExt* extension = nullptr;
    HRESULT made = IClassFactory_CreateInstance(factory, nullptr, IID_IShellPropSheetExt, (void**)&extension);
    // Released whether or not the object was made; a made object holds its own reference to what
    // it needs.
    IClassFactory_Release(factory);
    if (FAILED(made)) {
        return Fail("no extension object");
    }
    IShellPropSheetExt_AddPages(extension, AddPage, 0);
    if (g_host.pageCount == 0) {
        return Fail("the extension added no page");
    }

    PROPSHEETHEADERW header;
    ZeroMemory(&header, sizeof header);
    header.dwSize = sizeof header;
    // Modeless, so that this function's own loop runs the window and the timer, and without an
    // Apply button.
    header.dwFlags = PSH_MODELESS | PSH_NOAPPLYNOW;
    header.pszCaption = L"Display Properties";
    header.nPages = (UINT)g_host.pageCount;
    header.phpage = g_host.pages;
    g_host.sheet = (HWND)PropertySheetW(&header);
    if (!g_host.sheet) {
        return Fail("the property sheet did not open");
    }
    // A fixed place at (40, 40) with the size unchanged keeps screenshots comparable from run to
    // run.
    SetWindowPos(g_host.sheet, HWND_TOP, 40, 40, 0, 0, SWP_NOSIZE);
    // Started once the sheet exists, because Tick sends messages to it. The timer belongs to no
    // window, so a modal dialog's loop dispatches it too. Tick's limits count on the 500
    // milliseconds.
    SetTimer(nullptr, 0, 500, Tick);

    MSG message;
    // GetMessageW gives 0 for WM_QUIT and -1 for an error; the comparison ends the loop on both.
    while (GetMessageW(&message, nullptr, 0, 0) > 0) {
        // True means the sheet has already dealt with the message, such as a Tab between controls,
        // and dispatching it again would handle it twice.
        if (!g_host.sheet || !PropSheet_IsDialogMessage(g_host.sheet, &message)) {
            TranslateMessage(&message);
            DispatchMessageW(&message);
        }
    }
    // The object must go while COM is still initialised.
    IShellPropSheetExt_Release(extension);
    CoUninitialize();
    return 0;
}
