// The control panel's COM in-process server: the load check, the class factory and the shell
// extension object with IShellExtInit and IShellPropSheetExt. Objects are records whose first
// words point to static tables of the interfaces' procedures.
#include "cpanel/win32/module.h"
#include "cpanel/res/resource.h"

#include <objbase.h>
#include <shlobj.h>
#include <stddef.h>

// Serves the page to the shell: DllMain may refuse the load and otherwise picks the language,
// DllGetClassObject hands out a factory, and FactoryCreate makes the extension object. The shell
// then gives that object its data through InitInitialize and asks for the page through
// SheetAddPages. Factories, extension objects, server locks and live pages all count in
// g_objectCount, and DllCanUnloadNow agrees to unloading only at zero. Dialog templates and
// strings are looked up by g_language, which DllMain sets once at process attach.
HINSTANCE g_module;
LANGID g_language = MAKELANGID(LANG_ENGLISH, SUBLANG_ENGLISH_US);
LONG g_objectCount;

// The extension's class: {6B1E4C52-3D0A-4F7E-9A51-5158345243A1}.
static const CLSID kExtensionClass = {0x6B1E4C52, 0x3D0A, 0x4F7E, {0x9A, 0x51, 0x51, 0x58, 0x34, 0x52, 0x43, 0xA1}};

// The high bit means the key is down at this moment; the mask drops the low bit, which only hints
// at an earlier press.
int KeyHeld(int virtualKey) { return (GetAsyncKeyState(virtualKey) & 0x8000) != 0; }

static int SameGuid(REFGUID a, REFGUID b) { return memcmp(&a, &b, sizeof(GUID)) == 0; }

// ---- the extension object -------------------------------------------------------------------

struct ShellExtension {
    // Has to stay the first field: an IShellExtInit pointer is the object's own address, and
    // FromInit merely casts it back.
    const IShellExtInitVtbl* initTable;        // IShellExtInit
    const IShellPropSheetExtVtbl* sheetTable;  // IShellPropSheetExt
    // One count for both interfaces, so a reference taken through one may be released through the
    // other.
    LONG references;
    // Null until InitInitialize is given a data object; the reference held here is released with
    // the extension.
    IDataObject* data;
};

static ShellExtension* FromInit(IShellExtInit* self) { return (ShellExtension*)self; }
static ShellExtension* FromSheet(IShellPropSheetExt* self)
{
    // The interface pointer is the address of the sheetTable field, so its offset is taken off.
    // With 4-byte pointers the offset is 4: an interface pointer of 0x1004 belongs to the object
    // at 0x1000.
    return (ShellExtension*)((char*)self - offsetof(ShellExtension, sheetTable));
}

// Both interfaces' QueryInterface end here. IUnknown gives the initTable address whichever
// interface was asked, because COM clients compare IUnknown pointers to tell whether two
// interfaces belong to one object. Success adds a reference for the caller; an unknown interface
// sets `*out` to null and adds none.
static HRESULT ExtensionQuery(ShellExtension* ext, REFIID iid, void** out)
{
    if (!out) {
        return E_POINTER;
    }
    if (SameGuid(iid, IID_IUnknown) || SameGuid(iid, IID_IShellExtInit)) {
        *out = &ext->initTable;
    } else if (SameGuid(iid, IID_IShellPropSheetExt)) {
        *out = &ext->sheetTable;
    } else {
        *out = nullptr;
        return E_NOINTERFACE;
    }
    InterlockedIncrement(&ext->references);
    return S_OK;
}

static ULONG ExtensionRelease(ShellExtension* ext)
{
    // The result is kept in a local because the object may be freed before the return.
    LONG left = InterlockedDecrement(&ext->references);
    if (left == 0) {
        if (ext->data) {
            IDataObject_Release(ext->data);
        }
        HeapFree(GetProcessHeap(), 0, ext);
        // Last, after the object's own clean-up, since a count of zero lets the module be
        // unloaded.
        InterlockedDecrement(&g_objectCount);
    }
    return (ULONG)left;
}

static HRESULT STDMETHODCALLTYPE InitQuery(IShellExtInit* self, REFIID iid, void** out)
{
    return ExtensionQuery(FromInit(self), iid, out);
}
static ULONG STDMETHODCALLTYPE InitAddRef(IShellExtInit* self)
{
    return (ULONG)InterlockedIncrement(&FromInit(self)->references);
}
static ULONG STDMETHODCALLTYPE InitRelease(IShellExtInit* self) { return ExtensionRelease(FromInit(self)); }

static HRESULT STDMETHODCALLTYPE InitInitialize(IShellExtInit* self, LPCITEMIDLIST folder, IDataObject* data, HKEY key)
{
    (void)folder;
    (void)key;
    ShellExtension* ext = FromInit(self);
    // Take the new reference before letting go of the old one: they may be the same object.
    if (data) {
        IDataObject_AddRef(data);
    }
    if (ext->data) {
        IDataObject_Release(ext->data);
    }
    ext->data = data;
    return S_OK;
}

static HRESULT STDMETHODCALLTYPE SheetQuery(IShellPropSheetExt* self, REFIID iid, void** out)
{
    return ExtensionQuery(FromSheet(self), iid, out);
}
static ULONG STDMETHODCALLTYPE SheetAddRef(IShellPropSheetExt* self)
{
    return (ULONG)InterlockedIncrement(&FromSheet(self)->references);
}
static ULONG STDMETHODCALLTYPE SheetRelease(IShellPropSheetExt* self) { return ExtensionRelease(FromSheet(self)); }

static HRESULT STDMETHODCALLTYPE SheetAddPages(IShellPropSheetExt* self, LPFNADDPROPSHEETPAGE add, LPARAM lParam)
{
    ShellExtension* ext = FromSheet(self);
    // With no data object the test is skipped and the page is added.
    if (ext->data) {
        FORMATETC format = {CF_HDROP, nullptr, DVASPECT_CONTENT, -1, TYMED_HGLOBAL};
        STGMEDIUM medium;
        if (FAILED(IDataObject_GetData(ext->data, &format, &medium))) {
            return S_OK;  // not the display's sheet: no page
        }
        // Only the presence of CF_HDROP data matters, so the medium is released unread.
        ReleaseStgMedium(&medium);
    }
    LPCDLGTEMPLATEA pageTemplate = FindDialogTemplate(IDD_PAGE);
    if (!pageTemplate || !add) {
        return E_FAIL;
    }
    PROPSHEETPAGEA page;
    ZeroMemory(&page, sizeof page);
    // The size of the structure's first version, which older common controls accept as well as
    // newer ones.
    page.dwSize = PROPSHEETPAGEA_V1_SIZE;
    // PSP_DLGINDIRECT makes pResource a template in memory instead of a resource number, so
    // FindDialogTemplate decides the language.
    page.dwFlags = PSP_DLGINDIRECT | PSP_USETITLE | PSP_USEREFPARENT;
    page.hInstance = g_module;
    page.pResource = pageTemplate;
    page.pszTitle = "ORV QX4R";
    page.pfnDlgProc = PageProc;
    // The common controls raise this count when the page is created and lower it when it is
    // destroyed. It keeps the module loaded while the page lives, even after the shell has
    // released the extension object.
    page.pcRefParent = (UINT*)&g_objectCount;
    HPROPSHEETPAGE handle = CreatePropertySheetPageA(&page);
    if (!handle) {
        return E_OUTOFMEMORY;
    }
    if (!add(handle, lParam)) {
        // A page that was refused still belongs to this procedure; an accepted one belongs to the
        // sheet.
        DestroyPropertySheetPage(handle);
    }
    return S_OK;
}

static HRESULT STDMETHODCALLTYPE SheetReplacePage(IShellPropSheetExt* self, EXPPS which,
                                                  LPFNSVADDPROPSHEETPAGE replace, LPARAM lParam)
{
    (void)self;
    (void)which;
    (void)replace;
    (void)lParam;
    return E_FAIL;
}

// The slots follow the interface's fixed order: QueryInterface, AddRef and Release first, then its
// own methods.
static const IShellExtInitVtbl kInitTable = {InitQuery, InitAddRef, InitRelease, InitInitialize};
static const IShellPropSheetExtVtbl kSheetTable = {SheetQuery, SheetAddRef, SheetRelease, SheetAddPages,
                                                   SheetReplacePage};

// ---- the class factory ----------------------------------------------------------------------

struct ClassFactory {
    // First field, so that the record's address serves as the IClassFactory pointer and the casts
    // below hold.
    const IClassFactoryVtbl* table;
    LONG references;
};

static HRESULT STDMETHODCALLTYPE FactoryQuery(IClassFactory* self, REFIID iid, void** out)
{
    if (!out) {
        return E_POINTER;
    }
    if (SameGuid(iid, IID_IUnknown) || SameGuid(iid, IID_IClassFactory)) {
        *out = self;
        InterlockedIncrement(&((ClassFactory*)self)->references);
        return S_OK;
    }
    *out = nullptr;
    return E_NOINTERFACE;
}
static ULONG STDMETHODCALLTYPE FactoryAddRef(IClassFactory* self)
{
    return (ULONG)InterlockedIncrement(&((ClassFactory*)self)->references);
}
static ULONG STDMETHODCALLTYPE FactoryRelease(IClassFactory* self)
{
    LONG left = InterlockedDecrement(&((ClassFactory*)self)->references);
    if (left == 0) {
        HeapFree(GetProcessHeap(), 0, self);
        InterlockedDecrement(&g_objectCount);
    }
    return (ULONG)left;
}

static HRESULT STDMETHODCALLTYPE FactoryCreate(IClassFactory* self, IUnknown* outer, REFIID iid, void** out)
{
    (void)self;
    if (!out) {
        return E_POINTER;
    }
    *out = nullptr;
    if (outer) {
        // The object has no outer IUnknown to delegate to, so it can't be made part of another.
        return CLASS_E_NOAGGREGATION;
    }
    ShellExtension* ext = (ShellExtension*)HeapAlloc(GetProcessHeap(), HEAP_ZERO_MEMORY, sizeof(ShellExtension));
    if (!ext) {
        return E_OUTOFMEMORY;
    }
    ext->initTable = &kInitTable;
    ext->sheetTable = &kSheetTable;
    // This first reference belongs to FactoryCreate. A known interface takes the count from 1 to 2
    // and the release below leaves the caller's 1; an unknown one leaves it at 1, and the release
    // frees the object and lowers g_objectCount again.
    ext->references = 1;
    InterlockedIncrement(&g_objectCount);
    HRESULT result = ExtensionQuery(ext, iid, out);
    ExtensionRelease(ext);  // the caller's reference, if any, keeps it
    return result;
}

// A lock counts like an object, so the module stays loaded even when no factory or extension
// exists.
static HRESULT STDMETHODCALLTYPE FactoryLock(IClassFactory* self, BOOL lock)
{
    (void)self;
    if (lock) {
        InterlockedIncrement(&g_objectCount);
    } else {
        InterlockedDecrement(&g_objectCount);
    }
    return S_OK;
}

static const IClassFactoryVtbl kFactoryTable = {FactoryQuery, FactoryAddRef, FactoryRelease, FactoryCreate,
                                                FactoryLock};

STDAPI DllGetClassObject(REFCLSID classId, REFIID iid, LPVOID* out)
{
    if (!out) {
        return E_POINTER;
    }
    *out = nullptr;
    if (!SameGuid(classId, kExtensionClass)) {
        return CLASS_E_CLASSNOTAVAILABLE;
    }
    ClassFactory* factory = (ClassFactory*)HeapAlloc(GetProcessHeap(), HEAP_ZERO_MEMORY, sizeof(ClassFactory));
    if (!factory) {
        return E_OUTOFMEMORY;
    }
    factory->table = &kFactoryTable;
    // Same pattern as in FactoryCreate: the release below leaves the caller's reference, or frees
    // the factory when `iid` is unknown.
    factory->references = 1;
    InterlockedIncrement(&g_objectCount);
    HRESULT result = FactoryQuery((IClassFactory*)factory, iid, out);
    FactoryRelease((IClassFactory*)factory);
    return result;
}

STDAPI DllCanUnloadNow(void)
{
    return g_objectCount == 0 ? S_OK : S_FALSE;
}

// ---- loading ----------------------------------------------------------------------------------

// The page belongs only on a machine whose primary display runs the board's display driver.
static int DisplayIsOurs(void)
{
    DEVMODEA mode;
    ZeroMemory(&mode, sizeof mode);
    // The call needs the structure's size filled in beforehand.
    mode.dmSize = sizeof mode;
    if (!EnumDisplaySettingsA(nullptr, ENUM_CURRENT_SETTINGS, &mode)) {
        return 0;
    }
    return lstrcmpiA((const char*)mode.dmDeviceName, "QX4RGDI") == 0;
}

// A held key wins over the user's language, and E is tested before J. The results are 0x0409
// (1033) for English and 0x0411 (1041) for Japanese; other user languages get English.
static LANGID ChooseLanguage(void)
{
    if (KeyHeld('E')) {
        return MAKELANGID(LANG_ENGLISH, SUBLANG_ENGLISH_US);
    }
    if (KeyHeld('J')) {
        return MAKELANGID(LANG_JAPANESE, SUBLANG_DEFAULT);
    }
    if (PRIMARYLANGID(GetUserDefaultLangID()) == LANG_JAPANESE) {
        return MAKELANGID(LANG_JAPANESE, SUBLANG_DEFAULT);
    }
    return MAKELANGID(LANG_ENGLISH, SUBLANG_ENGLISH_US);
}

extern "C" BOOL WINAPI DllMain(HINSTANCE module, DWORD reason, LPVOID reserved)
{
    (void)reserved;
    if (reason == DLL_PROCESS_ATTACH) {
        // Holding A skips the display check (for setting up a machine before its driver runs).
        if (!KeyHeld('A') && !DisplayIsOurs()) {
            // Makes the load itself fail, so the shell gets no class object and the sheet no page
            // from here.
            return FALSE;
        }
        g_module = module;
        g_language = ChooseLanguage();
        // Only process attach is handled, so the calls for each thread's start and end are turned
        // off.
        DisableThreadLibraryCalls(module);
        InitCommonControls();
    }
    return TRUE;
}

// ---- resources by language ------------------------------------------------------------------

static HRSRC FindByLanguage(LPCSTR type, LPCSTR name)
{
    // Tried in this order: the chosen language, neutral, then US English. Null comes back only
    // when none of them has the resource.
    const LANGID languages[] = {g_language, MAKELANGID(LANG_NEUTRAL, SUBLANG_NEUTRAL),
                                MAKELANGID(LANG_ENGLISH, SUBLANG_ENGLISH_US)};
    for (LANGID language : languages) {
        HRSRC found = FindResourceExA(g_module, type, name, language);
        if (found) {
            return found;
        }
    }
    return nullptr;
}

LPCDLGTEMPLATEA FindDialogTemplate(int id)
{
    HRSRC found = FindByLanguage(RT_DIALOG, MAKEINTRESOURCEA(id));
    HGLOBAL loaded = found ? LoadResource(g_module, found) : nullptr;
    // The pointer leads into the loaded module's resources: it needs no freeing and is valid while
    // the module stays loaded.
    return loaded ? (LPCDLGTEMPLATEA)LockResource(loaded) : nullptr;
}

void ModuleText(int id, char* out, size_t size)
{
    if (size == 0) {
        return;
    }
    // Set first, so that the early returns below leave an empty string.
    out[0] = 0;
    // A string table block holds 16 counted UTF-16 strings; block n + 1 holds numbers 16n..16n+15.
    HRSRC found = FindByLanguage(RT_STRING, MAKEINTRESOURCEA((id >> 4) + 1));
    HGLOBAL loaded = found ? LoadResource(g_module, found) : nullptr;
    const WCHAR* text = loaded ? (const WCHAR*)LockResource(loaded) : nullptr;
    if (!text) {
        return;
    }
    DWORD bytes = SizeofResource(g_module, found);
    const WCHAR* end = (const WCHAR*)((const char*)text + bytes);
    // Each string is a count followed by that many characters, so a step is 1 plus the count; an
    // unused number has count 0 and takes one step. For id 37 the block is (37 >> 4) + 1 = 3 and
    // 37 & 15 = 5, so five strings are skipped.
    for (int i = 0; i < (id & 15) && text < end; ++i) {
        text += 1 + *text;
    }
    if (text >= end) {
        return;
    }
    int length = *text;
    // The count comes from the resource, so the string's end is checked against the block's end
    // before it is read.
    if (text + 1 + length > end) {
        return;
    }
    // With an explicit length no terminator is written, so one byte is held back for the zero
    // added below. A failed conversion returns 0 and leaves the text empty.
    int written = WideCharToMultiByte(CP_ACP, 0, text + 1, length, out, (int)size - 1, nullptr, nullptr);
    out[written > 0 ? written : 0] = 0;
}

// Fits ModuleText to the TextProvider signature; the context is the null given in ModuleTexts and
// isn't used.
static void LoadModuleText(void* context, int id, char* out, size_t size)
{
    (void)context;
    ModuleText(id, out, size);
}

const TextProvider ModuleTexts = {LoadModuleText, nullptr};
