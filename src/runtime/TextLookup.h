#pragma once

// The current language's text for a key, as the user-interface layer looks
// it up. Tasks and helpers below that layer get the lookup from the
// Controller, so they show localised texts without depending on the
// language tables.
using TextLookup = const char* (*)(const char* key);
