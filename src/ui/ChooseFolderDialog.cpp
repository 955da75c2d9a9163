/*
 * Wizard page for the installation folder. Show stores the initial folder and the length limit,
 * OnInitDialog fills the field, the Choose button opens the shell folder browser, and OnNext
 * checks the field before leaving the page. Both a browsed and a typed path pass through
 * WithProductFolder, so the field ends up showing the folder that is checked. AddPageValues
 * reports the field's text as the page's answer.
 */
#include "ui/ChooseFolderDialog.h"

#include <shlobj.h>

#include <string>

#include "base/Utf8Text.h"
#include "base/WideShell.h"

#include "ui/KnownShellFolders.h"
#include "ui/LanguageTable.h"
#include "ui/ProductFolder.h"
#include "ui/res/resource.h"

ChooseFolderDialog::ChooseFolderDialog(const char* name) : WizardPage(name) {}

bool ChooseFolderDialog::Show(HINSTANCE instance, int showCommand, const char* caption, const char* folder,
                              size_t longestFolder) {
    folder_.Assign(folder);
    longestFolder_ = longestFolder;
    return ShowModeless(nullptr, instance, showCommand, caption, IDD_CHOOSE_FOLDER);
}

void ChooseFolderDialog::OnInitDialog(HWND window, UINT, WPARAM, LPARAM) {
    CenterOnScreen(window);
    SetPageHeader();
    SetControlKey(IDOK, "Next >");
    SetControlKey(IDCANCEL, "Cancel");
    SetControlKey(IDC_BACK, "< Back");
    SetControlKey(IDC_DESCRIPTION, "The program will be installed into the folder below.");
    SetControlKey(IDC_FOLDER_GROUP, "Destination folder");
    SetControlText(IDC_FOLDER, folder_.Text());
    SetControlKey(IDC_CHOOSE, "Choose");
    ShowWindow(window, ShowCommand());
}

void ChooseFolderDialog::OnPageCommand(HWND window, WPARAM wParam) {
    if (LOWORD(wParam) == IDC_CHOOSE && HIWORD(wParam) == BN_CLICKED) Browse(window);
}

// A typed folder gets the product's folder as a picked one does: typed as
// it stands, D:\ or the profile folder would become the installation folder
// itself, and the uninstall would empty it. The field shows what is taken.
void ChooseFolderDialog::OnNext(HWND window) {
    const SString typed = GetControlText(GetDlgItem(window, IDC_FOLDER));
    // The empty check comes before WithProductFolder, so blank text is refused rather than turned
    // into a product folder.
    if (typed.IsEmpty()) {
        Tell("Please select a destination folder.", "Continue installation?");
        return;
    }
    const SString folder = WithProductFolder(typed.Text());
    // The field is rewritten only when the product folder was added, so the text AddPageValues
    // later reads matches the folder just checked.
    if (folder != typed) SetControlText(IDC_FOLDER, folder.Text());
    // The known folders are resolved again on every Next, and a problem keeps the page open with
    // its message shown.
    if (const char* problem = InstallFolderProblem(folder.Text(), KnownShellFolders(), longestFolder_)) {
        Tell(problem, "Continue installation?");
        return;
    }
    Leave(PageNext);
}

void ChooseFolderDialog::Browse(HWND window) {
    wchar_t displayName[MAX_PATH] = L"";
    const std::wstring title = WideFromUtf8(Localize("Installation Folder"));
    BROWSEINFOW browse = {};
    browse.hwndOwner = window;
    browse.pszDisplayName = displayName;
    browse.lpszTitle = title.c_str();
    // The flag is set only around the blocking browser call and is cleared before the early return
    // below, so a cancelled browse leaves it false.
    SetModalOpen(true);
    LPITEMIDLIST picked = SHBrowseForFolderW(&browse);
    SetModalOpen(false);
    if (!picked) return;  // cancelled: nothing changes
    // A virtual folder (one without a file-system path) leaves the field.
    const SString path = PathFromIdListU(picked);
    if (!path.IsEmpty()) SetControlText(IDC_FOLDER, WithProductFolder(path.Text()).Text());
    // The item list returned by SHBrowseForFolderW belongs to the caller and is freed with the
    // shell allocator once its path has been read.
    IMalloc* allocator = nullptr;
    if (SUCCEEDED(SHGetMalloc(&allocator)) && allocator) {
        allocator->Free(picked);
        allocator->Release();
    }
}

void ChooseFolderDialog::AddPageValues(PageAnswerMessage& message) {
    message.AddValue(kFolderValue, GetControlText(GetDlgItem(Window(), IDC_FOLDER)).Text());
}
