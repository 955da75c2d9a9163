/*
 * Turns a WinINet error code about the server's certificate or secure channel into a fixed
 * sentence held in a static literal, so callers never free it, and gives null for every other
 * code.
 */
#include "net/CertificateErrors.h"

#include <wininet.h>

const char* CertificateErrorText(DWORD code) {
    switch (code) {
        case ERROR_INTERNET_INVALID_CA:
            return "the server's certificate is not issued by a trusted authority";
        case ERROR_INTERNET_SEC_CERT_DATE_INVALID:
            return "the server's certificate has expired or is not yet valid";
        case ERROR_INTERNET_SEC_CERT_CN_INVALID:
            return "the server's certificate is for another host name";
        case ERROR_INTERNET_SEC_INVALID_CERT:
            return "the server's certificate is invalid";
        case ERROR_INTERNET_SEC_CERT_NO_REV:
            return "the server's certificate could not be checked for revocation";
        case ERROR_INTERNET_SEC_CERT_REV_FAILED:
            return "the revocation check of the server's certificate failed";
        case ERROR_INTERNET_SEC_CERT_REVOKED:
            return "the server's certificate has been revoked";
        case ERROR_INTERNET_SEC_CERT_ERRORS:
            return "the server's certificate has errors";
        // Not itself a certificate code, yet having a text here also stops the downloader's
        // retries, since WorthAnotherTry treats any code with a text as refused for good.
        case ERROR_INTERNET_SECURITY_CHANNEL_ERROR:
            return "no secure connection to the server could be made";
        default:
            return nullptr;
    }
}
