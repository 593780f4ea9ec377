// The installer's language from the locale choice alone.
#include "patchpilot_language.h"

#include "desk/widgets/marv_locale.h"

#include <QTranslator>

QString installPatchpilotLanguage(QTranslator& translator) {
    const QString code = MarvLocale::getDefaultLanguage();
    MarvLocale::installCatalogue(translator, code);
    return code;
}
