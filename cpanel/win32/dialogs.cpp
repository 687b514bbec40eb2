// The Configure dialog, the name dialogs, Details and Modify value.
#include <stdio.h>
#include <string.h>

#include "cpanel/bindings.h"
#include "cpanel/details.h"
#include "cpanel/format.h"
#include "cpanel/res/resource.h"
#include "cpanel/win32/module.h"

// Hands the context to the procedure as the lParam of WM_INITDIALOG. A missing template gives the
// same answer as Cancel, and a dialog that cannot be created also ends as "not OK" for the
// callers, which compare with IDOK alone. The call is modal, so a context on the caller's stack
// lives long enough.
static INT_PTR RunDialog(HWND owner, int templateId, DLGPROC procedure, void* context)
{
    LPCDLGTEMPLATEA found = FindDialogTemplate(templateId);
    if (!found) {
        return IDCANCEL;
    }
    return DialogBoxIndirectParamA(g_module, found, owner, procedure, (LPARAM)context);
}

// ---- the Configure dialog ---------------------------------------------------------------------

struct ConfigureContext {
    ConfigPage* page;
    int index;
    // The working copy made by RunConfigureDialog, not the caller's block.
    ValueBlock* values;
};

// Follows the current check mark, so it must run once after the controls are filled and again
// after each click on IDC_USE_NCL.
static void EnableSize(HWND dialog)
{
    BOOL on = IsDlgButtonChecked(dialog, NclEnableControl) == BST_CHECKED;
    EnableWindow(GetDlgItem(dialog, IDC_NCL_SIZE), on);
    EnableWindow(GetDlgItem(dialog, IDC_NCL_SPIN), on);
}

static void ClampSize(HWND dialog)
{
    char text[32];
    GetDlgItemTextA(dialog, IDC_NCL_SIZE, text, sizeof text);
    char clamped[16];
    snprintf(clamped, sizeof clamped, "%u", (unsigned)ClampNclSize(text));
    // The field is rewritten only if clamping changed its text, so an acceptable entry stays
    // untouched.
    if (strcmp(text, clamped) != 0) {
        SetDlgItemTextA(dialog, IDC_NCL_SIZE, clamped);
    }
}

static INT_PTR CALLBACK ConfigureProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam)
{
    // Null until WM_INITDIALOG has stored the pointer. Messages such as WM_SETFONT arrive before
    // that and must not use it.
    ConfigureContext* context = (ConfigureContext*)GetWindowLongA(dialog, DWL_USER);
    switch (message) {
    case WM_INITDIALOG:
        context = (ConfigureContext*)lParam;
        SetWindowLongA(dialog, DWL_USER, (LONG)(LONG_PTR)context);
        // The Bindings table serves both directions: here from the values to the controls, under
        // IDOK from the controls back to the values.
        for (const Binding& binding : Bindings) {
            if (binding.rule == BindingNumber) {
                char text[16];
                BindingNumberText(&binding, context->values, text, sizeof text);
                SetDlgItemTextA(dialog, binding.control, text);
            } else {
                CheckDlgButton(dialog, binding.control,
                               BindingChecked(&binding, context->values) ? BST_CHECKED : BST_UNCHECKED);
            }
        }
        // Limits typing to ten characters, so the 32-byte buffers that read the field back hold
        // the whole entry.
        SendDlgItemMessageA(dialog, IDC_NCL_SIZE, EM_LIMITTEXT, 10, 0);
        SendDlgItemMessageA(dialog, IDC_NCL_SPIN, UDM_SETBUDDY, (WPARAM)GetDlgItem(dialog, IDC_NCL_SIZE), 0);
        // The message expects the upper limit in the low word and the lower limit in the high
        // word, hence the maximum first.
        SendDlgItemMessageA(dialog, IDC_NCL_SPIN, UDM_SETRANGE, 0, MAKELONG(NCL_SIZE_MAX, NCL_SIZE_MIN));
        EnableSize(dialog);
        return TRUE;
    case WM_COMMAND:
        switch (LOWORD(wParam)) {
        case IDC_USE_NCL:
            EnableSize(dialog);
            return TRUE;
        case IDC_NCL_SIZE:
            // Clamping waits until the field is left, because a half-typed number may still lie
            // outside the range.
            if (HIWORD(wParam) == EN_KILLFOCUS) {
                ClampSize(dialog);
            }
            return TRUE;
        case IDC_MESSAGE_LINE:
            // The shortcuts need Ctrl and a letter held down during the click; with several
            // letters held, C wins over R and R over D.
            if (HIWORD(wParam) == STN_CLICKED && KeyHeld(VK_CONTROL)) {
                if (KeyHeld('C')) {
                    ClearStoreAsked(dialog);
                } else if (KeyHeld('R')) {
                    StartRegistryEditor();
                } else if (KeyHeld('D')) {
                    // Details receives the working copy, so cancelling the Configure dialog also
                    // drops what was accepted there.
                    RunDetailsDialog(dialog, context->page, context->index, context->values);
                }
            }
            return TRUE;
        case IDOK: {
            ClampSize(dialog);  // the edit may still have the focus
            // Stores into the working copy; RunConfigureDialog passes it on once the dialog has
            // ended with IDOK.
            for (const Binding& binding : Bindings) {
                if (binding.rule == BindingNumber) {
                    char text[32];
                    GetDlgItemTextA(dialog, binding.control, text, sizeof text);
                    BindingStoreNumber(&binding, context->values, ClampNclSize(text));
                } else {
                    BindingStoreChecked(&binding, context->values, IsDlgButtonChecked(dialog, binding.control) == BST_CHECKED);
                }
            }
            EndDialog(dialog, IDOK);
            return TRUE;
        }
        case IDCANCEL:
            EndDialog(dialog, IDCANCEL);
            return TRUE;
        default:
            return FALSE;
        }
    default:
        return FALSE;
    }
}

int RunConfigureDialog(HWND owner, ConfigPage* page, int index, ValueBlock* values)
{
    // The dialog works on a copy, so Cancel or a failure to open leaves the caller's values as
    // they were.
    ValueBlock working = *values;
    ConfigureContext context = {page, index, &working};
    if (RunDialog(owner, IDD_CONFIGURE, ConfigureProc, &context) != IDOK) {
        return 0;
    }
    *values = working;
    return 1;
}

// ---- Rename and Duplicate -------------------------------------------------------------------------

struct NameContext {
    // The caller's own buffer: it supplies the initial text and receives the new name.
    char* name;
    size_t size;
};

static INT_PTR CALLBACK NameProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam)
{
    NameContext* context = (NameContext*)GetWindowLongA(dialog, DWL_USER);
    switch (message) {
    case WM_INITDIALOG:
        context = (NameContext*)lParam;
        SetWindowLongA(dialog, DWL_USER, (LONG)(LONG_PTR)context);
        // Keeps typed names within CONFIG_NAME_CHARS characters. The limit does not apply to the
        // text set by the next call.
        SendDlgItemMessageA(dialog, IDC_NAME_EDIT, EM_LIMITTEXT, CONFIG_NAME_CHARS, 0);
        SetDlgItemTextA(dialog, IDC_NAME_EDIT, context->name);
        return TRUE;
    case WM_COMMAND:
        if (LOWORD(wParam) == IDOK) {
            // The only place where the caller's buffer changes, so Cancel keeps the old name. At
            // most size - 1 characters are copied, and an empty entry is returned as it is.
            GetDlgItemTextA(dialog, IDC_NAME_EDIT, context->name, (int)context->size);
            EndDialog(dialog, IDOK);
            return TRUE;
        }
        if (LOWORD(wParam) == IDCANCEL) {
            EndDialog(dialog, IDCANCEL);
            return TRUE;
        }
        return FALSE;
    default:
        return FALSE;
    }
}

int RunNameDialog(HWND owner, int templateId, char* name, size_t size)
{
    NameContext context = {name, size};
    return RunDialog(owner, templateId, NameProc, &context) == IDOK;
}

// ---- Modify value -----------------------------------------------------------------------------

struct ValueEditContext {
    // The working block of the Details dialog, which an accepted entry changes.
    ValueBlock* values;
    int row;
};

static INT_PTR CALLBACK ModifyValueProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam)
{
    ValueEditContext* context = (ValueEditContext*)GetWindowLongA(dialog, DWL_USER);
    switch (message) {
    case WM_INITDIALOG: {
        context = (ValueEditContext*)lParam;
        SetWindowLongA(dialog, DWL_USER, (LONG)(LONG_PTR)context);
        char text[CPANEL_TEXT_BYTES];
        DetailsEditText(context->values, context->row, text, sizeof text);
        // One less than the buffer, so that the longest entry comes back whole with its
        // terminator.
        SendDlgItemMessageA(dialog, IDC_VALUE_EDIT, EM_LIMITTEXT, CPANEL_TEXT_BYTES - 1, 0);
        SetDlgItemTextA(dialog, IDC_VALUE_EDIT, text);
        return TRUE;
    }
    case WM_COMMAND:
        if (LOWORD(wParam) == IDOK) {
            char text[CPANEL_TEXT_BYTES];
            GetDlgItemTextA(dialog, IDC_VALUE_EDIT, text, sizeof text);
            // A refused entry keeps the dialog open with the typed text still in the field.
            if (!DetailsParseEdit(context->values, context->row, text)) {
                MessageBeep(MB_ICONEXCLAMATION);  // not a value of this kind: stay for a correction
                return TRUE;
            }
            EndDialog(dialog, IDOK);
            return TRUE;
        }
        if (LOWORD(wParam) == IDCANCEL) {
            EndDialog(dialog, IDCANCEL);
            return TRUE;
        }
        return FALSE;
    default:
        return FALSE;
    }
}

// ---- Details --------------------------------------------------------------------------------------

struct DetailsContext {
    ConfigPage* page;
    int index;
    // Edits collect here and reach the caller only when Details is closed with OK.
    ValueBlock working;
    // The live values and the defaults are filled once when the dialog opens and serve only for
    // comparison.
    ValueBlock live;
    ValueBlock defaults;
    // Selects the comparison that colours the rows. It starts at 0 from the zeroed allocation and
    // changes with a click on a column heading.
    int mode;
};

// Gathers pointers to the four compared sets without copying them, so edits in the working block
// show at once. The result must not outlive the context.
static DetailsBlocks BlocksOf(DetailsContext* context)
{
    DetailsBlocks blocks = {&context->working, &context->live, ConfigBaseValues(context->page, context->index),
                            &context->defaults};
    return blocks;
}

// Writes one row, with insert set while the list is being built and clear when an existing row is
// refreshed.
static void ShowRow(HWND list, DetailsContext* context, int row, int insert)
{
    DetailsBlocks blocks = BlocksOf(context);
    for (int column = 0; column < DetailsColumnCount; ++column) {
        char text[CPANEL_TEXT_BYTES];
        DetailsCellText(&blocks, row, column, text, sizeof text);
        LVITEMA item;
        ZeroMemory(&item, sizeof item);
        item.mask = LVIF_TEXT;
        item.iItem = row;
        item.iSubItem = column;
        item.pszText = text;
        // Column 0 has to create the item first, since the other columns can only set text on an
        // item that exists. The list keeps its own copy of the text, so the local buffer may be
        // reused.
        if (column == 0 && insert) {
            SendMessageA(list, LVM_INSERTITEMA, 0, (LPARAM)&item);
        } else {
            SendMessageA(list, LVM_SETITEMTEXTA, (WPARAM)row, (LPARAM)&item);
        }
    }
}

static void EditRow(HWND dialog, DetailsContext* context, int row)
{
    // A row of -1 means that nothing is selected, and a negative value number marks a row with no
    // value to edit.
    if (row < 0 || DetailsRowValue(row) < 0) {
        return;
    }
    ValueEditContext edit = {&context->working, row};
    if (RunDialog(dialog, IDD_MODIFY_VALUE, ModifyValueProc, &edit) == IDOK) {
        HWND list = GetDlgItem(dialog, IDC_DETAILS_LIST);
        ShowRow(list, context, row, 0);
        // The new value may equal or differ from the compared one, so the row's colour may change
        // along with its text.
        InvalidateRect(list, nullptr, TRUE);
    }
}

static INT_PTR CALLBACK DetailsProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam)
{
    DetailsContext* context = (DetailsContext*)GetWindowLongA(dialog, DWL_USER);
    switch (message) {
    case WM_INITDIALOG: {
        // The pointer has to be stored before the list is filled, because filling it already sends
        // notifications to this procedure.
        context = (DetailsContext*)lParam;
        SetWindowLongA(dialog, DWL_USER, (LONG)(LONG_PTR)context);
        ReadLiveValues(&context->live);
        ValueBlockDefaults(&context->defaults);
        const ConfigRecord* config = &context->page->configs[context->index];
        // The fixed words, both quotes and the terminator take 15 bytes, so the 32 extra bytes
        // leave room for a name of full length.
        char caption[CONFIG_NAME_CHARS + 32];
        FormatText(caption, sizeof caption, "Details for \x22%s\x22", config->name, 0);
        SetWindowTextA(dialog, caption);
        int base = FindConfigById(context->page, (uint16_t)config->base);
        // A base number that matches no configuration gives an empty name.
        SetDlgItemTextA(dialog, IDC_DETAILS_BASE_NAME, base >= 0 ? context->page->configs[base].name : "");
        HWND list = GetDlgItem(dialog, IDC_DETAILS_LIST);
        SendMessageA(list, LVM_SETEXTENDEDLISTVIEWSTYLE, 0, LVS_EX_GRIDLINES | LVS_EX_FULLROWSELECT);
        // The columns come before the rows, because ShowRow addresses its cells by column number.
        for (int column = 0; column < DetailsColumnCount; ++column) {
            LVCOLUMNA info;
            ZeroMemory(&info, sizeof info);
            info.mask = LVCF_TEXT | LVCF_WIDTH | LVCF_SUBITEM;
            info.pszText = (char*)DetailsColumns[column].title;
            info.cx = DetailsColumns[column].width;
            info.iSubItem = column;
            SendMessageA(list, LVM_INSERTCOLUMNA, (WPARAM)column, (LPARAM)&info);
        }
        // Inserted in ascending order, so the index of a list item is also its details row.
        // Editing and colouring both rely on this.
        for (int row = 0; row < DETAILS_ROW_COUNT; ++row) {
            ShowRow(list, context, row, 1);
        }
        return TRUE;
    }
    case WM_NOTIFY: {
        const NMHDR* header = (const NMHDR*)lParam;
        // A notification may arrive before the context has been stored.
        if (!context || header->idFrom != IDC_DETAILS_LIST) {
            return FALSE;
        }
        HWND list = header->hwndFrom;
        switch (header->code) {
        case LVN_COLUMNCLICK:
            // Only the colours depend on the mode, so a repaint is enough and the cell texts stay.
            context->mode = DetailsModeForColumn(((const NMLISTVIEW*)lParam)->iSubItem);
            SetDlgItemTextA(dialog, IDC_DETAILS_MODE, DetailsModeLabel(context->mode));
            InvalidateRect(list, nullptr, TRUE);
            return TRUE;
        case NM_CUSTOMDRAW: {
            NMLVCUSTOMDRAW* draw = (NMLVCUSTOMDRAW*)lParam;
            LONG result = CDRF_DODEFAULT;
            if (draw->nmcd.dwDrawStage == CDDS_PREPAINT) {
                // Without this answer the list would not announce the single rows, and the branch
                // below would not run.
                result = CDRF_NOTIFYITEMDRAW;
            } else if (draw->nmcd.dwDrawStage == CDDS_ITEMPREPAINT) {
                DetailsBlocks blocks = BlocksOf(context);
                if (DetailsRowDiffers(&blocks, (int)draw->nmcd.dwItemSpec, context->mode)) {
                    // Only rows that differ under the current mode get the mode's colour; the
                    // others keep the list's own.
                    draw->clrText = (COLORREF)DetailsModeColour(context->mode);
                }
            }
            // A dialog procedure cannot return this result directly: the list receives it through
            // DWL_MSGRESULT, and TRUE says that it has been set.
            SetWindowLongA(dialog, DWL_MSGRESULT, result);
            return TRUE;
        }
        case NM_DBLCLK:
            // The search starts before the first item and gives the first selected row, or -1,
            // which EditRow ignores.
            EditRow(dialog, context, (int)SendMessageA(list, LVM_GETNEXTITEM, (WPARAM)-1, LVNI_SELECTED));
            return TRUE;
        case LVN_KEYDOWN:
            if (((const NMLVKEYDOWN*)lParam)->wVKey == VK_RETURN) {
                EditRow(dialog, context, (int)SendMessageA(list, LVM_GETNEXTITEM, (WPARAM)-1, LVNI_SELECTED));
            }
            return TRUE;
        default:
            return FALSE;
        }
    }
    case WM_COMMAND:
        if (LOWORD(wParam) == IDOK) {
            // Enter in the list arrives as the default button; it edits the selected row.
            HWND list = GetDlgItem(dialog, IDC_DETAILS_LIST);
            // With the focus elsewhere, OK closes the dialog.
            if (GetFocus() == list) {
                EditRow(dialog, context, (int)SendMessageA(list, LVM_GETNEXTITEM, (WPARAM)-1, LVNI_SELECTED));
                return TRUE;
            }
            EndDialog(dialog, IDOK);
            return TRUE;
        }
        if (LOWORD(wParam) == IDCANCEL) {
            EndDialog(dialog, IDCANCEL);
            return TRUE;
        }
        return FALSE;
    default:
        return FALSE;
    }
}

int RunDetailsDialog(HWND owner, ConfigPage* page, int index, ValueBlock* values)
{
    // The context contains three complete value blocks, each with 256 bytes per text option, so it
    // is kept off the stack. Zeroed memory also sets the starting mode.
    DetailsContext* context = (DetailsContext*)HeapAlloc(GetProcessHeap(), HEAP_ZERO_MEMORY, sizeof(DetailsContext));
    if (!context) {
        return 0;
    }
    context->page = page;
    context->index = index;
    context->working = *values;
    // The dialog has ended when this returns, so the context can be freed below whatever the
    // answer was.
    int ok = RunDialog(owner, IDD_DETAILS, DetailsProc, context) == IDOK;
    if (ok) {
        *values = context->working;
    }
    HeapFree(GetProcessHeap(), 0, context);
    return ok;
}
