#pragma once
#include "ui/WizardPage.h"

// The nickname and gender of the user's first character. Next checks the
// nickname (see ValidateNickname) and stays with a message when it fails;
// Back goes without a check; Cancel asks first. A click on a picture
// chooses its gender. The answer carries the nickname and the gender.
class PersonalizeCharDialog : public WizardPage {
public:
    // The answer's values: the nickname field's text, and "male", "female"
    // or "" for no gender.
    static constexpr const char* kNicknameValue = "nickname";
    static constexpr const char* kGenderValue = "gender";

    explicit PersonalizeCharDialog(const char* name = "PersonalizeCharDialog");
    ~PersonalizeCharDialog() override;

    bool Show(HINSTANCE instance, int showCommand, const char* caption, const char* nickname, const char* gender);

    void OnInitDialog(HWND window, UINT message, WPARAM wParam, LPARAM lParam) override;
    void OnLButtonDown(HWND window, WPARAM keys, int x, int y) override;

protected:
    // Leaves only with a nickname that passes ValidateNickname.
    void OnNext(HWND window) override;
    void AddPageValues(PageAnswerMessage& message) override;

private:
    // "female" and "male" (exactly) choose their button, anything else the
    // button without gender.
    void SetGender(const char* gender);
    // At a system scale above 100 % the pictures grow with the page.
    void ScalePictures(HWND window);

    HBITMAP scaled_[3] = {};

    SString nickname_;
    SString gender_;
};
