// baulotse-operator: the operator's side of Baulotse's release channel.

#include "tool.h"

#include <iostream>
#include <vector>

namespace {

// Printed to standard output when help is asked for and to standard error when no command is
// given; it describes the operator's whole path from keygen through pack, sign, upload and verify,
// with serve for a local test.
constexpr std::string_view help = R"(baulotse-operator - publish project templates for Baulotse

Baulotse creates every new project from your template. It downloads the template from your
template server, but only after checking your signature on the file "manifest.json". This
tool makes the key for that signature, packs and checks the template, signs the manifest,
and can serve the result on this computer for a test.

Steps for an operator:

 1. Make a key pair (once):
      baulotse-operator keygen mykey
    This writes mykey.key, your SECRET key, and mykey.pub, your public key.
    Keep mykey.key safe: store a backup offline and never share, upload or commit it.
    Whoever has it can publish templates that every Baulotse of yours will trust. If you
    lose it you cannot publish again without building and shipping a new Baulotse.

 2. Put the public key into the build of Baulotse. Build it with the CMake settings
      -DBAULOTSE_PUBLIC_KEY=<the text in mykey.pub>
      -DBAULOTSE_TEMPLATE_URL=https://your-server.example/baulotse/
      -DBAULOTSE_DOMAIN=your-domain.example
    BAULOTSE_TEMPLATE_URL is the address of the folder on your server that will hold
    "manifest.json" (https, ending in "/").

 3. Pack your template folder into a ZIP archive:
      baulotse-operator pack my-template/ template-1.0.0.zip
    The archive is checked exactly as Baulotse checks it. If Baulotse would refuse it,
    nothing is written and the reason is printed (for example a ".git" folder inside, a
    link, or a missing "Dockerfile"). Every template needs "package.json",
    "package-lock.json", "Dockerfile" and ".github/workflows/build.yml"; its package
    name must be written as "name": "veltrix-template" (once in package.json, twice in
    package-lock.json), because Baulotse puts the project's name there.
    To check an archive made some other way:
      baulotse-operator check template-1.0.0.zip

 4. Sign a manifest for the template and the current Baulotse program:
      baulotse-operator sign --key mykey.key --domain your-domain.example \
          --template template-1.0.0.zip --template-version 1.0.0 \
          --app Baulotse-1.0.0.exe --app-version 1.0.0 \
          --operator-github your-account --operator-email you@your-domain.example \
          upload/
    This copies both files into the folder "upload/" and writes "upload/manifest.json"
    with their sizes and SHA-256 digests and the time of publication (now; or give
    --published 2025-01-31T12:00:00Z). Versions have three numbers, like 1.4.0.
    --operator-github is the GitHub account that users' repositories are shared with;
    --operator-email receives release requests. Both may be left out.
    When the Baulotse version you name is newer than a user's copy, that user is told
    about the update.

 5. Upload everything in "upload/" to the folder whose address is BAULOTSE_TEMPLATE_URL.
    Upload the new files before "manifest.json", or all at once.

 6. Check a published manifest with your public key:
      baulotse-operator verify mykey.pub upload/manifest.json
    It prints the template version, or the reason why Baulotse would refuse the manifest.

For a test on this computer, serve the folder:
      baulotse-operator serve upload/ [--port 8080]
    It prints its address (http://127.0.0.1:PORT/) and answers only this computer. A test
    build of Baulotse can use that address; the released program accepts only https.

Commands:
  keygen OUT-PREFIX              make OUT-PREFIX.key (secret, mode 0600) and OUT-PREFIX.pub
  pack TEMPLATE-FOLDER OUT.zip   pack and check a template folder
  check ARCHIVE.zip              check a template archive; prints the first reason to refuse
  sign --key FILE ... OUT-FOLDER sign a manifest and place the files (see step 4)
  verify PUBLIC-KEY-FILE MANIFEST  check a manifest; prints the template version
  serve FOLDER [--port N]        serve a folder on http://127.0.0.1 (GET and HEAD)
  --help                         this text

Exit status: 0 done, 1 refused or failed, 2 wrong command line.
)";

} // namespace

int main(int argc, char** argv) {
    using namespace baulotse::optool;
    // Every argument after the program's own name is kept, in order.
    const std::vector<std::string> all(argv + 1, argv + argc);
    // With no command at all the help goes to standard error and the result is the usage status,
    // so a script sees a wrong command line and not success.
    if (all.empty()) {
        std::cerr << help;
        return usage;
    }
    // The first word picks the command; the words after it are passed on untouched, so each
    // command checks its own argument count and options.
    const std::string& command = all.front();
    const Args args(all.begin() + 1, all.end());
    // Three spellings are accepted for help, and asking for it is a success.
    if (command == "--help" || command == "-h" || command == "help") {
        std::cout << help;
        return ok;
    }
    // Each command's return value becomes the process's exit status without change.
    if (command == "keygen")
        return keygen(args);
    if (command == "pack")
        return pack(args);
    if (command == "check")
        return check(args);
    if (command == "sign")
        return sign(args);
    if (command == "verify")
        return verify(args);
    if (command == "serve")
        return serve(args);
    // An unknown command names itself in the message and points to --help before returning the
    // usage status.
    complain("unknown command " + command + " (see baulotse-operator --help)");
    return usage;
}
