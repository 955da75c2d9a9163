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
// The character page's pictures, 100 x 100 each.
#define IDB_MALE 137
#define IDB_FEMALE 138
#define IDB_NO_GENDER 139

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

// The licence page.
#define IDC_ACCEPT 1010          // radio button: the terms are accepted
#define IDC_DECLINE 1011         // radio button: they are not
#define IDC_LICENSE_TEXT 1013    // rich edit with the terms

// The folder page.
#define IDC_FOLDER 1014          // the installation folder, editable
#define IDC_CHOOSE 1015          // opens the folder browser
#define IDC_FOLDER_GROUP 1016

// The character page. Radio buttons without text sit below their pictures.
#define IDC_NICKNAME_LABEL 1021
#define IDC_NICKNAME 1022
#define IDC_FEMALE 1023
#define IDC_MALE 1024
#define IDC_GENDER_LABEL 1025
#define IDC_NO_GENDER 1027
#define IDC_FEMALE_PICTURE 1028
#define IDC_NO_GENDER_PICTURE 1029
#define IDC_MALE_PICTURE 1030

// The ready-to-install and done pages.
#define IDC_FINISH_NOTE 1033     // hidden: the add-on is not offered as a choice
#define IDC_START_NOW 1018       // check box: start the client now
#define IDC_BROWSER_NOTE 1036    // when the Firefox add-on takes effect
