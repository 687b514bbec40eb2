// What the Win32 parts of the control panel share: the module, its language, the object count,
// resources by language, and the dialogs the page opens.
#ifndef QX4R_CPANEL_WIN32_MODULE_H
#define QX4R_CPANEL_WIN32_MODULE_H

#ifndef CINTERFACE
#define CINTERFACE
#endif
#ifndef COBJMACROS
#define COBJMACROS
#endif
#include <windows.h>
#include <commctrl.h>

#include "cpanel/store.h"
#include "cpanel/texts.h"
#include "cpanel/versions.h"

extern HINSTANCE g_module;
// The language of the resources in use (1033 or 1041).
extern LANGID g_language;
// Every object and class factory alive, and the property sheet's page references.
extern LONG g_objectCount;

// The string table of the chosen language.
extern const TextProvider ModuleTexts;
void ModuleText(int id, char* out, size_t size);
// A dialog template of the chosen language (the neutral or English one when it has none).
LPCDLGTEMPLATEA FindDialogTemplate(int id);

// Whether a key is held down now.
int KeyHeld(int virtualKey);

INT_PTR CALLBACK PageProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);

// The Configure dialog on a working copy of configuration `index`; TRUE for OK.
int RunConfigureDialog(HWND owner, ConfigPage* page, int index, ValueBlock* values);
// The Details dialog; TRUE for OK, with the edited values in `values`.
int RunDetailsDialog(HWND owner, ConfigPage* page, int index, ValueBlock* values);
// Rename (template 154) or Duplicate (158): edits `name` in place; TRUE for OK.
int RunNameDialog(HWND owner, int templateId, char* name, size_t size);

// The maintenance shortcuts shared by the page and the Configure dialog.
void ClearStoreAsked(HWND owner);
void StartRegistryEditor(void);

// The system's side of the version display.
extern const VersionSources SystemVersionSources;
// Restarts the computer with the shutdown privilege.
void RestartComputer(void);

#endif
