#pragma once

// The styles of SString::Escape. Each names one fixed replacement table (or,
// for EscapeMask and EscapeIdentifier, a computed form); values are single
// bits, but they are not combined: any other value leaves the text unchanged.
enum EscapeStyle : int {
    EscapeMarkup = 1,           // " & ' < > as entities
    EscapeMarkupLines = 2,      // line feed as "<br>" and " & < as entities
    EscapeHash = 4,             // ASCII other than A-Z a-z 0-9 - . _ as "#xx"
    EscapeLogValue = 8,         // line feed and carriage return as "\n" and "\r"
    EscapePattern = 16,         // ( ) . [ ] behind a backslash
    EscapeUrlQuery = 32,        // query encoding: space as "+", others as "%xx"
    EscapeLineEnds = 64,        // line feed as carriage return and line feed
    EscapeQuoted = 128,         // for a single-quoted string literal
    EscapeMask = 256,           // every character as "*"
    EscapeRichText = 512,       // rich-text control characters
    EscapeIdentifier = 1024,    // identifier-safe form with "_xx_" escapes
    EscapeAmpersand = 2048,     // & as "&amp;"
    EscapeCLike = 4096,         // tab, line feed and backslash as C escapes
    EscapeLabel = 8192,         // & doubled, so a label shows it literally
    EscapeXmppNode = 16384,     // JID node escaping: "\xx" for the ten reserved characters
};
