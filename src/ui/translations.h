#pragma once

namespace qv {

// Loads Qt's own Russian translations (Debian qt6-translations-l10n), whatever the system's
// language, so the toolkit's dialogs and buttons speak Russian like the program. False when
// they are not installed: the program then works with English dialogs.
bool installQtTranslations();

} // namespace qv
