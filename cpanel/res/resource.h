// Resource numbers of the control panel: dialog templates, control identifiers and the string
// table. Shared by the resource scripts and the code.
#ifndef QX4R_CPANEL_RESOURCE_H
#define QX4R_CPANEL_RESOURCE_H

// ---- dialog templates ------------------------------------------------------------------------
#define IDD_DETAILS 144
#define IDD_PAGE 153
#define IDD_RENAME 154
#define IDD_CONFIGURE 155
#define IDD_MODIFY_VALUE 157
#define IDD_DUPLICATE 158

// ---- the page -------------------------------------------------------------------------------
#define IDC_PRODUCT_LINE 1100
#define IDC_NOTICE 1101
#define IDC_DRIVER_VERSION_LABEL 1102
#define IDC_DRIVER_VERSION 1103
#define IDC_CURRENT_GROUP 1104
#define IDC_CURRENT_LABEL 1105
#define IDC_CURRENT_SETTING 1106
#define IDC_CONFIG_LIST 1107
#define IDC_MODIFY 1108
#define IDC_DEFAULT 1109
#define IDC_DUPLICATE 1110
#define IDC_RENAME 1111
#define IDC_REMOVE 1112
#define IDC_VERSION_LIST 1113

// ---- the Configure dialog: one control per binding, in the bindings' order ------------------
#define IDC_SYNCHRONIZE_DISPLAY 1001
#define IDC_DISABLE_FINISH 1002
#define IDC_FAST_LINE 1003
#define IDC_FAST_POLYGON 1004
#define IDC_FAST_FOG 1005
#define IDC_IGNORE_LINEAR 1006
#define IDC_IGNORE_MIPMAP 1007
#define IDC_HW_CURSOR 1008
#define IDC_LIGHTING_CACHE 1009
#define IDC_USE_NCL 1010
#define IDC_NCL_SIZE 1011
#define IDC_SYNCHRONIZE_GDI 1012
#define IDC_SPEC10 1013
#define IDC_NCL_SPIN 1020
#define IDC_NCL_SIZE_LABEL 1021
#define IDC_NCL_UNIT 1022
#define IDC_MESSAGE_LINE 1023

// ---- name dialogs (Rename, Duplicate) and Modify value ------------------------------------
#define IDC_NAME_LABEL 1200
#define IDC_NAME_EDIT 1201
#define IDC_VALUE_LABEL 1202
#define IDC_VALUE_EDIT 1203

// ---- Details ------------------------------------------------------------------------------------
#define IDC_DETAILS_BASE_LABEL 1300
#define IDC_DETAILS_BASE_NAME 1301
#define IDC_DETAILS_LIST 1302
#define IDC_DETAILS_MODE 1303

// ---- the string table -----------------------------------------------------------------------
#define IDS_NOT_AVAILABLE 11
#define IDS_RESTART_QUESTION 12
#define IDS_STANDARD 18
#define IDS_CONTROL_PANEL 23
#define IDS_PRODUCT_LINE 24
#define IDS_MODIFIED 25
#define IDS_USER_SETTING 26
#define IDS_PERFORMANCE 27
#define IDS_MODIFY 28
#define IDS_RENAME 29
#define IDS_REMOVE_QUESTION 30
#define IDS_NO_TITLE 31
#define IDS_RESET_QUESTION 32
#define IDS_RESET 33
#define IDS_REMOVE 34
#define IDS_DUPLICATE 35
#define IDS_MAXIMUM_PERFORMANCE 36

#endif
