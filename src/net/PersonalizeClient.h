#pragma once
#include <memory>

#include "base/SNode.h"
#include "base/SString.h"
#include "net/HttpRequest.h"
#include "runtime/Messages.h"

// The result of the account creation: success with the new account's user
// name and password, and the text for the user (the server's "Message", or
// on a failed request the failure text). Handle belongs to the receiver.
class PersonalizeResult : public ResultMessage {
public:
    void SetUser(const char* user) { user_.Assign(user); }
    const SString& User() const { return user_; }
    void SetPassword(const char* password) { password_.Assign(password); }
    const SString& Password() const { return password_; }
    void SetIntermediateAccount(int value) { intermediateAccount_ = value; }
    int IntermediateAccount() const { return intermediateAccount_; }
    void SetMessage(const char* message) { message_.Assign(message); }
    const SString& Message() const { return message_; }

private:
    SString user_;
    SString password_;
    int intermediateAccount_ = 0;
    SString message_;
};

// Makes the messages of the step "Personalize".
class PersonalizeMessageMaker : public MessageMaker {
public:
    virtual MessageObject* Progress(int percentage) = 0;
    virtual PersonalizeResult* Result() = 0;
};

// True for an account address the new account's password may come back
// over: an https:// address, or an http:// one on this machine's loopback
// (127.0.0.1 or localhost), where nothing travels over a network.
bool IsAccountAddressAllowed(const char* url);

// The account-creation URL with its query: "iref", "nickname" (given in the
// ANSI code page, sent as UTF-8), "gender" and "lang"; each encoded and left
// out when empty.
SString PersonalizeUrl(const char* createUserUrl, const char* iref, const char* nickname,
                       const char* gender, const char* language);

// Asks the account server to create a user account. The answer is a UTF-8
// text of "Status", "User", "Password", "IntermediateAccount" and "Message"
// lines. The request keeps every certificate check of the system: an HTTPS
// server whose certificate is not trusted is refused.
class PersonalizeClient : public HttpRequest {
public:
    // Takes the maker.
    PersonalizeClient(const char* url, PersonalizeMessageMaker* maker, bool silent);

    // Always the network: an account is never answered from an index file.
    void Execute() override;

    void OnRequestSent() override;
    void OnHeaders(int status, const char* rawHeaders) override;
    void OnData(const void* bytes, int length) override;
    void OnFinished() override;

    // Reads the answer lines into result (success, user, password,
    // intermediate account, message). Names are case-sensitive; a later line
    // replaces an earlier one, and one "Status" of 1 anywhere is success.
    static void ReadAnswer(const char* ansiText, PersonalizeResult& result);

protected:
    MessageObject* MakeProgress(int percentage) override;

private:
    std::unique_ptr<PersonalizeMessageMaker> maker_;
    SBuffer body_;
};
