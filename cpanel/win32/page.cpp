// The property page: a thin layer over the store's procedures.
#include <stdio.h>
#include <string.h>

#include "cpanel/format.h"
#include "cpanel/res/resource.h"
#include "cpanel/win32/module.h"

// Runs the property page: PageProc makes a PageState at WM_INITDIALOG, keeps it in the window's
// DWL_USER slot and frees it at WM_DESTROY. In between, each command goes to a handler that
// changes the ConfigPage and redraws after ConfigOk. Rows of the list box and entries of
// page->configs share one index, so an insertion or removal in one has to be repeated in the
// other. Changed enables the sheet's Apply button, and ConfigApply runs when the sheet sends
// PSN_APPLY.
struct PageState {
    ConfigPage* page;
    VersionInfo versions;
};

// Null before WM_INITDIALOG has stored the pointer and after WM_DESTROY has cleared it; windows
// get messages at both times, so PageProc tests the result before using it.
static PageState* StateOf(HWND window) { return (PageState*)GetWindowLongA(window, DWL_USER); }

// A list box has no message to change a row's text, so with `insert` 0 the row is deleted and put
// back at the same index. Deleting the selected row loses the selection, which is why callers go
// on to ShowSelection.
static void ShowLabel(HWND window, PageState* state, int index, int insert)
{
    char label[CONFIG_NAME_CHARS + 8];
    ConfigLabel(state->page, index, label, sizeof label);
    HWND list = GetDlgItem(window, IDC_CONFIG_LIST);
    if (!insert) {
        SendMessageA(list, LB_DELETESTRING, (WPARAM)index, 0);
    }
    SendMessageA(list, LB_INSERTSTRING, (WPARAM)index, (LPARAM)label);
}

// Sets the highlighted row and the buttons anew from the page's state, so it has to follow a
// change of selection, configurations or applied entry. LB_SETCURSEL sends no LBN_SELCHANGE, so
// this doesn't come back into PageProc.
static void ShowSelection(HWND window, PageState* state)
{
    ConfigPage* page = state->page;
    SendDlgItemMessageA(window, IDC_CONFIG_LIST, LB_SETCURSEL, (WPARAM)page->selected, 0);
    ButtonStates buttons;
    ConfigButtons(page, &buttons);
    EnableWindow(GetDlgItem(window, IDC_CONFIG_LIST), page->writable);
    EnableWindow(GetDlgItem(window, IDC_MODIFY), buttons.modify);
    EnableWindow(GetDlgItem(window, IDC_DEFAULT), buttons.resetDefault);
    EnableWindow(GetDlgItem(window, IDC_DUPLICATE), buttons.duplicate);
    EnableWindow(GetDlgItem(window, IDC_RENAME), buttons.rename);
    EnableWindow(GetDlgItem(window, IDC_REMOVE), buttons.remove);
}

static void ShowCurrentSetting(HWND window, PageState* state)
{
    // The applied configuration is kept by id, as its index can shift; a negative result means it
    // isn't in the list, and the text is left blank.
    int applied = FindConfigById(state->page, state->page->appliedId);
    SetDlgItemTextA(window, IDC_CURRENT_SETTING, applied >= 0 ? state->page->configs[applied].name : "");
}

static void Changed(HWND window) { SendMessageA(GetParent(window), PSM_CHANGED, (WPARAM)window, 0); }

static void ShowLines(HWND window, char lines[][VERSION_LINE_BYTES], int count)
{
    HWND list = GetDlgItem(window, IDC_VERSION_LIST);
    // Emptied first, so that using the version shortcut again doesn't pile up lines.
    SendMessageA(list, LB_RESETCONTENT, 0, 0);
    for (int i = 0; i < count; ++i) {
        SendMessageA(list, LB_ADDSTRING, 0, (LPARAM)lines[i]);
    }
    ShowWindow(list, SW_SHOW);
}

static void StartPage(HWND window, PageState* state)
{
    ConfigPage* page = state->page;
    // Comes before the loop below, which reads page->count, just as GatherVersions comes before
    // the texts made from state->versions.
    ConfigPageStart(page);
    GatherVersions(&state->versions, &SystemVersionSources);

    char text[VERSION_LINE_BYTES];
    ProductLine(&state->versions, &ModuleTexts, text, sizeof text);
    SetDlgItemTextA(window, IDC_PRODUCT_LINE, text);
    DriverVersionText(&state->versions, text, sizeof text);
    SetDlgItemTextA(window, IDC_DRIVER_VERSION, text);
    if (!VersionsMatch(&state->versions)) {
        char lines[VERSION_WARNING_LINES][VERSION_LINE_BYTES];
        ShowLines(window, lines, VersionWarningLines(&state->versions, lines));
    }

    for (int i = 0; i < page->count; ++i) {
        ShowLabel(window, state, i, 1);
    }
    ShowCurrentSetting(window, state);
    // Last, since LB_SETCURSEL can only select a row that has already been inserted.
    ShowSelection(window, state);
}

static void Modify(HWND window, PageState* state)
{
    ConfigPage* page = state->page;
    int index = page->selected;
    // The dialogs edit this copy, so Cancel leaves the configuration as it was; ConfigSetValues is
    // the only step that writes it back.
    ValueBlock values = page->configs[index].values;
    // The keys are read when the command arrives: Ctrl and D held together open Details, anything
    // else opens Configure.
    int ok = (KeyHeld(VK_CONTROL) && KeyHeld('D')) ? RunDetailsDialog(window, page, index, &values)
                                                    : RunConfigureDialog(window, page, index, &values);
    if (ok && ConfigSetValues(page, index, &values) == ConfigOk) {
        ShowLabel(window, state, index, 0);
        ShowSelection(window, state);
        Changed(window);
    }
}

static int AskWithName(HWND window, PageState* state, int questionId, int captionId)
{
    char format[VERSION_LINE_BYTES], question[VERSION_LINE_BYTES + CONFIG_NAME_CHARS], caption[VERSION_LINE_BYTES];
    ModuleText(questionId, format, sizeof format);
    ModuleText(captionId, caption, sizeof caption);
    // Puts the selected configuration's name into the question; the buffer has CONFIG_NAME_CHARS
    // bytes beyond the format's size for it.
    FormatText(question, sizeof question, format, state->page->configs[state->page->selected].name, 0);
    // No is the default button, so pressing Enter alone doesn't reset or remove anything.
    return MessageBoxA(window, question, caption, MB_YESNO | MB_DEFBUTTON2 | MB_ICONQUESTION) == IDYES;
}

static void ResetToDefault(HWND window, PageState* state)
{
    if (AskWithName(window, state, IDS_RESET_QUESTION, IDS_RESET) &&
        ConfigResetToBase(state->page, state->page->selected) == ConfigOk) {
        ShowLabel(window, state, state->page->selected, 0);
        ShowSelection(window, state);
        Changed(window);
    }
}

static void Duplicate(HWND window, PageState* state)
{
    ConfigPage* page = state->page;
    char name[CONFIG_NAME_CHARS + 1];
    // Fills in a suggested name, which the dialog then edits in place.
    ConfigProposeDuplicateName(page, page->selected, name, sizeof name);
    int added = -1;
    if (RunNameDialog(window, IDD_DUPLICATE, name, sizeof name) &&
        ConfigDuplicate(page, page->selected, name, &added) == ConfigOk) {
        // ConfigDuplicate reports the new entry's index in `added`. The row goes in at that index
        // before the entry is selected, so that ShowSelection finds it.
        ShowLabel(window, state, added, 1);
        ConfigSelect(page, added);
        ShowSelection(window, state);
        Changed(window);
    }
}

static void Rename(HWND window, PageState* state)
{
    ConfigPage* page = state->page;
    char name[CONFIG_NAME_CHARS + 1];
    lstrcpynA(name, page->configs[page->selected].name, sizeof name);
    if (RunNameDialog(window, IDD_RENAME, name, sizeof name) && ConfigRename(page, page->selected, name) == ConfigOk) {
        ShowLabel(window, state, page->selected, 0);
        ShowSelection(window, state);
        // The renamed configuration may be the applied one, whose name is also shown as the
        // current setting.
        ShowCurrentSetting(window, state);
        Changed(window);
    }
}

static void Remove(HWND window, PageState* state)
{
    // Kept from before ConfigRemove: the row to delete is the old position, whatever
    // page->selected becomes.
    int index = state->page->selected;
    if (AskWithName(window, state, IDS_REMOVE_QUESTION, IDS_REMOVE) && ConfigRemove(state->page, index) == ConfigOk) {
        SendDlgItemMessageA(window, IDC_CONFIG_LIST, LB_DELETESTRING, (WPARAM)index, 0);
        ShowSelection(window, state);
    }
}

static void Apply(HWND window, PageState* state)
{
    int restart = 0;
    if (ConfigApply(state->page, &restart) != ConfigOk) {
        return;
    }
    ShowCurrentSetting(window, state);
    ShowSelection(window, state);  // the applied configuration can no longer be removed
    // Asked once the page shows the new state. Unlike in AskWithName, Yes is the default button
    // here.
    if (restart) {
        char question[VERSION_LINE_BYTES], format[VERSION_LINE_BYTES], caption[VERSION_LINE_BYTES];
        ModuleText(IDS_RESTART_QUESTION, question, sizeof question);
        ModuleText(IDS_CONTROL_PANEL, format, sizeof format);
        FormatText(caption, sizeof caption, format, "QX4R", 0);
        if (MessageBoxA(window, question, caption, MB_YESNO | MB_ICONQUESTION) == IDYES) {
            RestartComputer();
        }
    }
}

// Hidden shortcuts on the product line, all needing Ctrl. The letters are tested in the order V,
// C, R, so with V and C both down only the version lines appear.
static void ProductLineClicked(HWND window, PageState* state)
{
    if (!KeyHeld(VK_CONTROL)) {
        return;
    }
    if (KeyHeld('V')) {
        char lines[2][VERSION_LINE_BYTES];
        VersionShortcutLines(&state->versions, lines);
        ShowLines(window, lines, 2);
    } else if (KeyHeld('C')) {
        ClearStoreAsked(window);
    } else if (KeyHeld('R')) {
        StartRegistryEditor();
    }
}

INT_PTR CALLBACK PageProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    PageState* state = StateOf(window);
    switch (message) {
    case WM_INITDIALOG: {
        state = (PageState*)HeapAlloc(GetProcessHeap(), HEAP_ZERO_MEMORY, sizeof(PageState));
        if (state) {
            state->page = ConfigPageCreate(&ModuleTexts);
        }
        if (!state || !state->page) {
            if (state) {
                // DWL_USER is still zero here, so later messages find no state and the page stays
                // inert.
                HeapFree(GetProcessHeap(), 0, state);
            }
            return TRUE;
        }
        // Stored before StartPage, so that a message reaching the page while it fills its controls
        // finds the state.
        SetWindowLongA(window, DWL_USER, (LONG)(LONG_PTR)state);
        StartPage(window, state);
        return TRUE;
    }
    case WM_COMMAND:
        if (!state) {
            return FALSE;
        }
        switch (LOWORD(wParam)) {
        case IDC_CONFIG_LIST:
            if (HIWORD(wParam) == LBN_SELCHANGE) {
                LRESULT selected = SendDlgItemMessageA(window, IDC_CONFIG_LIST, LB_GETCURSEL, 0, 0);
                // Clicking the row that is already selected must not enable Apply, so an unchanged
                // index is ignored.
                if (selected != LB_ERR && selected != state->page->selected) {
                    ConfigSelect(state->page, (int)selected);
                    ShowSelection(window, state);
                    Changed(window);
                }
            } else if (HIWORD(wParam) == LBN_DBLCLK && state->page->writable) {
                // The first click of the pair has already moved the selection through
                // LBN_SELCHANGE, so this edits the row under the pointer.
                Modify(window, state);
            }
            return TRUE;
        case IDC_MODIFY:
            Modify(window, state);
            return TRUE;
        case IDC_DEFAULT:
            ResetToDefault(window, state);
            return TRUE;
        case IDC_DUPLICATE:
            Duplicate(window, state);
            return TRUE;
        case IDC_RENAME:
            Rename(window, state);
            return TRUE;
        case IDC_REMOVE:
            Remove(window, state);
            return TRUE;
        case IDC_PRODUCT_LINE:
            if (HIWORD(wParam) == STN_CLICKED) {
                ProductLineClicked(window, state);
            }
            return TRUE;
        default:
            return FALSE;
        }
    case WM_NOTIFY: {
        const NMHDR* header = (const NMHDR*)lParam;
        if (state && header->code == PSN_APPLY) {
            Apply(window, state);
            // A dialog procedure passes a notification's result through DWL_MSGRESULT; returning
            // TRUE makes the dialog manager use it.
            SetWindowLongA(window, DWL_MSGRESULT, PSNRET_NOERROR);
            return TRUE;
        }
        return FALSE;
    }
    case WM_DESTROY:
        if (state) {
            ConfigPageDestroy(state->page);
            HeapFree(GetProcessHeap(), 0, state);
            // Clears the slot because messages can still arrive after WM_DESTROY, when the state
            // is already freed.
            SetWindowLongA(window, DWL_USER, 0);
        }
        return FALSE;
    default:
        return FALSE;
    }
}
