// Prints what ICU's converter alias table says about MIME names, for the
// generator of Encode::MIME::Name (mimegen.zm), which matches it to Encode's
// names. A converter's name here is its preferred MIME name when that is also
// an IANA name, else its preferred IANA name, else empty.
//
//   icu_mime NAME...
//
// prints "direct<TAB>NAME<TAB>MIME" for each NAME that ICU itself knows (its
// own loose spelling rules apply), then "conv<TAB>MIME<TAB>ALIAS..." for each
// of ICU's converters with all its aliases.
#include <unicode/ucnv.h>
#include <unicode/uclean.h>
#include <unicode/uenum.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

bool S_has_iana_alias(const char *conv, const char *name) {
    UErrorCode err = U_ZERO_ERROR;
    UEnumeration *names = ucnv_openStandardNames(conv, "IANA", &err);
    if (U_FAILURE(err))
        return false;
    bool found = false;
    while (const char *n = uenum_next(names, nullptr, &err)) {
        if (U_FAILURE(err))
            break;
        if (ucnv_compareNames(n, name) == 0) {
            found = true;
            break;
        }
    }
    uenum_close(names);
    return found;
}

// A private "x-" name of ICU's MIME list is not a registered name, so it
// gives way to the IANA one.
const char *S_mime_name(const char *conv) {
    UErrorCode err = U_ZERO_ERROR;
    const char *mime = ucnv_getStandardName(conv, "MIME", &err);
    if (U_SUCCESS(err) && mime && S_has_iana_alias(conv, mime))
        return mime;
    err = U_ZERO_ERROR;
    const char *iana = ucnv_getStandardName(conv, "IANA", &err);
    return U_SUCCESS(err) && iana ? iana : "";
}

bool S_check(UErrorCode err, const char *what) {
    if (U_FAILURE(err)) {
        std::fprintf(stderr, "icu_mime: %s: %s\n", what, u_errorName(err));
        return false;
    }
    return true;
}

} // namespace

int main(int argc, char **argv) {
    for (int i = 1; i < argc; i++) {
        UErrorCode err = U_ZERO_ERROR;
        if (ucnv_countAliases(argv[i], &err) == 0 || U_FAILURE(err))
            continue;
        const char *conv = ucnv_getAlias(argv[i], 0, &err);
        if (!S_check(err, argv[i]))
            return EXIT_FAILURE;
        std::printf("direct\t%s\t%s\n", argv[i], S_mime_name(conv));
    }
    UErrorCode err = U_ZERO_ERROR;
    UEnumeration *convs = ucnv_openAllNames(&err);
    if (!S_check(err, "the converter list"))
        return EXIT_FAILURE;
    while (const char *conv = uenum_next(convs, nullptr, &err)) {
        if (!S_check(err, "the converter list"))
            return EXIT_FAILURE;
        const uint16_t n = ucnv_countAliases(conv, &err);
        if (!S_check(err, conv))
            return EXIT_FAILURE;
        std::printf("conv\t%s", S_mime_name(conv));
        for (uint16_t k = 0; k < n; k++) {
            const char *alias = ucnv_getAlias(conv, k, &err);
            if (!S_check(err, conv))
                return EXIT_FAILURE;
            std::printf("\t%s", alias);
        }
        std::printf("\n");
    }
    uenum_close(convs);
    u_cleanup();
    return std::fflush(stdout) == 0 && !std::ferror(stdout) ? EXIT_SUCCESS : EXIT_FAILURE;
}
