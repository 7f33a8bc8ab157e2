/* Adds the DER certificates named on the command line to the machine's Root store: the Wine
 * prefix of the test suite trusts the suite's private CA this way, because Wine's Schannel
 * refuses the extra CAs a TLS configuration brings along. Built and run by wine_run.sh. */
#include <stdio.h>
#include <windows.h>

// After windows.h, which it needs.
#include <wincrypt.h>

int wmain(int argc, wchar_t** argv)
{
    for (int i = 1; i < argc; ++i) {
        FILE* file = _wfopen(argv[i], L"rb");
        if (!file) {
            fwprintf(stderr, L"cannot open %ls\n", argv[i]);
            return 1;
        }
        BYTE der[16384];
        const size_t size = fread(der, 1, sizeof der, file);
        fclose(file);
        if (size == 0 || size == sizeof der) {
            fwprintf(stderr, L"%ls is not one DER certificate\n", argv[i]);
            return 1;
        }
        if (!CertAddEncodedCertificateToSystemStoreW(L"Root", der, (DWORD)size)) {
            fwprintf(stderr, L"%ls not added to the Root store: error %lu\n", argv[i],
                     GetLastError());
            return 1;
        }
    }
    return 0;
}
