#pragma once
// Resource identifiers shared by the .rc file and the code.

// Strings, icon, menu and accelerators of the hidden main window.
#define IDS_APP_TITLE 103   // "Updater": the main window's title
#define IDS_HELLO 106       // the text painted into the main window
#define IDC_UPDATER 109     // string: the window class name; also menu and accelerators
#define IDI_UPDATER 107     // the program icon
#define IDM_ABOUT 104
#define IDM_EXIT 105
#define IDD_ABOUTBOX 103

// Dialog templates.
#define IDD_PROGRESS 129           // plain progress: base of the progress page
#define IDD_INFO 130               // command line and usage
#define IDD_LICENSE 131
#define IDD_CHOOSE_FOLDER 132
#define IDD_INSTALL_FINISH 133
#define IDD_WIZARD_PROGRESS 134    // progress page in the wizard frame
#define IDD_UNINSTALL_FINISH 135
#define IDD_INSTALL_DONE 136
#define IDD_PERSONALIZE 137
#define IDD_LANGUAGE 138

// Bitmaps of the wizard frame.
#define IDB_HEADER 133   // 498 x 60
#define IDB_FOOTER 153   // 498 x 2

// Controls. The wizard frame's buttons are IDOK (Next and its variants),
// IDC_BACK and IDCANCEL.
#define IDC_BACK 3
#define IDC_LINE 1000
#define IDC_PROGRESS_BAR 1003
#define IDC_DETAIL 1004
#define IDC_COMMAND_LINE 1005
#define IDC_TITLE 1006
#define IDC_USAGE 1006      // the information dialog has no header
#define IDC_SUBTITLE 1007
#define IDC_DESCRIPTION 1012

// The language page.
#define IDC_LANGUAGE_LIST 1032    // combo box: edit field, entries in the order given
#define IDC_LANGUAGE_LABEL 1041

// The ready-to-uninstall page.
#define IDC_DELETE_PROFILE 1037   // check box: also delete the user's profile data
