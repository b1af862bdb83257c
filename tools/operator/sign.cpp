// sign and verify: the signed "manifest.json" and the files it names.

#include "platform/sha256.h"
#include "tool.h"

#include <algorithm>
#include <iostream>
#include <map>
#include <sodium.h>

namespace baulotse::optool {

namespace {

/// The options of `sign`, each taking one value.
constexpr std::array<std::string_view, 9> signOptions{
    "--key",    "--template",  "--template-version", "--app",           "--app-version",
    "--domain", "--published", "--operator-github",  "--operator-email"};
// Only these are demanded by parseSign; --published, --operator-github and --operator-email may be
// left out.
constexpr std::array<std::string_view, 6> requiredSignOptions{
    "--key", "--template", "--template-version", "--app", "--app-version", "--domain"};

// Printed after any error from parseSign.
constexpr std::string_view signUsage =
    "usage: baulotse-operator sign --key SECRET-KEY-FILE --domain DOMAIN\n"
    "         --template TEMPLATE.zip --template-version VERSION\n"
    "         --app PROGRAM.exe --app-version VERSION\n"
    "         [--operator-github ACCOUNT] [--operator-email ADDRESS] [--published TIME]\n"
    "         OUT-FOLDER";

/// Parses "--name value" and "--name=value" pairs and one positional argument.
Result<std::pair<std::map<std::string, std::string>, std::string>> parseSign(Args args) {
    // "--name=value" splits at the first '=', so the value may contain '='; otherwise the next
    // argument is the value even when it starts with "--". Example: "--key --domain x" gives --key
    // the value "--domain" and makes "x" the folder. The name is checked only after its value is
    // taken.
    std::map<std::string, std::string> options;
    std::string folder;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        if (!arg.starts_with("--")) {
            if (!folder.empty())
                return std::unexpected("more than one output folder: " + arg);
            folder = arg;
            continue;
        }
        std::string name = arg, value;
        if (auto eq = arg.find('='); eq != std::string::npos) {
            name = arg.substr(0, eq);
            value = arg.substr(eq + 1);
        } else if (i + 1 < args.size()) {
            value = args[++i];
        } else {
            return std::unexpected("option " + arg + " needs a value");
        }
        if (std::find(signOptions.begin(), signOptions.end(), name) == signOptions.end())
            return std::unexpected("unknown option " + name);
        if (!options.emplace(name, value).second)
            return std::unexpected("option " + name + " given twice");
    }
    // Missing options are reported only after every argument has passed, so unknown or repeated
    // options are reported first.
    for (std::string_view name : requiredSignOptions)
        if (!options.contains(std::string(name)))
            return std::unexpected("missing option " + std::string(name));
    if (folder.empty())
        return std::unexpected(std::string("missing output folder"));
    return std::pair{std::move(options), std::move(folder)};
}

/// An artefact's record for the bytes that will be served.
release::Artifact describe(const fs::path& file, const std::string& version,
                           std::string_view bytes) {
    // Only the file name is kept, because the files are written side by side into the output
    // folder under that name.
    return {.Version = version,
            .File = file.filename().string(),
            // A digest that could not be computed stays empty and fails the manifest's check.
            .SHA256 = sha256Hex(bytes).value_or(std::string()),
            .Size = static_cast<std::int64_t>(bytes.size())};
}

} // namespace

// Everything that can refuse, from parsing through the check of the signed result, runs before the
// output folder is touched.
int sign(Args args) {
    auto parsed = parseSign(args);
    if (!parsed) {
        complain(parsed.error());
        std::cerr << signUsage << "\n";
        return usage;
    }
    auto& [options, folder] = *parsed;
    // sodium_init must succeed before any other libsodium call; a negative result means failure.
    if (sodium_init() < 0) {
        complain("libsodium could not be initialised");
        return failed;
    }

    SecretKey key;
    if (Status st = readSecretKey(options["--key"], key); !st) {
        complain(st.error());
        return failed;
    }

    // operator[] on the map inserts an empty value for an absent key, so the optional operator
    // fields below become empty strings.
    const fs::path templateFile = options["--template"];
    const fs::path appFile = options["--app"];
    auto templateBytes = readFile(templateFile);
    if (!templateBytes) {
        complain(templateBytes.error());
        return failed;
    }
    // Never sign a template that every project creation would refuse.
    if (Status st = checkTemplateArchive(*templateBytes); !st) {
        std::cout << st.error() << "\n";
        complain("template archive refused; nothing signed");
        return failed;
    }
    auto appBytes = readFile(appFile);
    if (!appBytes) {
        complain(appBytes.error());
        return failed;
    }

    release::Manifest manifest;
    manifest.Schema = 1;
    if (options.contains("--published")) {
        auto t = release::Timestamp::Parse(options["--published"]);
        if (!t) {
            complain("--published needs an RFC 3339 time such as 2025-01-31T12:00:00Z");
            return usage;
        }
        manifest.Published = *t;
    } else {
        // Without --published, the current time is rounded down to whole seconds.
        manifest.Published = release::Timestamp::FromUTC(
            std::chrono::floor<std::chrono::seconds>(std::chrono::system_clock::now()));
    }
    manifest.Domain = options["--domain"];
    manifest.OperatorGitHub = options["--operator-github"];
    manifest.OperatorEmail = options["--operator-email"];
    manifest.Template = describe(templateFile, options["--template-version"], *templateBytes);
    manifest.App = describe(appFile, options["--app-version"], *appBytes);
    // The files are written side by side under these names, so a shared name would let one
    // overwrite another.
    if (manifest.Template.File == manifest.App.File || manifest.Template.File == "manifest.json") {
        complain("the template, the program and manifest.json need different file names");
        return failed;
    }
    if (Status st = manifest.Validate(); !st) {
        std::cout << st.error() << "\n";
        complain("manifest refused; nothing signed");
        return failed;
    }

    // The marshalled manifest is what gets signed; the envelope is marshalled again and served
    // with a trailing newline.
    const std::string document = release::Marshal(manifest);
    auto env = release::Sign(document, key.bytes);
    if (!env) {
        complain(env.error());
        return failed;
    }
    const std::string served = release::Marshal(*env) + "\n";
    // Check what is about to be published exactly as the program will.
    if (auto back = release::Verify(served, key.publicKey()); !back) {
        complain("the signed manifest does not verify: " + back.error());
        return failed;
    }

    std::error_code ec;
    // create_directories also succeeds when the folder already exists.
    fs::create_directories(folder, ec);
    if (ec) {
        complain("create " + folder + ": " + ec.message());
        return failed;
    }
    // The files first, the manifest last: a server never announces a file it lacks.
    const fs::path out = folder;
    // If a write fails after the template is written, the template stays in the folder, but no new
    // manifest is written.
    for (const auto& [artifact, bytes] :
         {std::pair{&manifest.Template, &*templateBytes}, std::pair{&manifest.App, &*appBytes}}) {
        if (Status st = writeReplacing(out / artifact->File, *bytes, 0644); !st) {
            complain(st.error());
            return failed;
        }
    }
    // writeReplacing goes through a temporary file and a rename, so the old manifest is replaced
    // in one step.
    if (Status st = writeReplacing(out / "manifest.json", served, 0644); !st) {
        complain(st.error());
        return failed;
    }

    std::cout << "signed " << (out / "manifest.json").string() << "\n"
              << "  published " << manifest.Published.Text() << ", domain " << manifest.Domain
              << "\n";
    // The trailing space in "program " lines its output up with "template".
    for (const auto& [label, a] :
         {std::pair{"template", &manifest.Template}, std::pair{"program ", &manifest.App}})
        std::cout << "  " << label << " " << a->Version << ": " << a->File << ", " << a->Size
                  << " bytes, sha256 " << a->SHA256 << "\n";
    std::cout << "upload the whole folder to the template server's base address\n";
    return ok;
}

// Takes the key file, then the manifest. Read failures go to standard error through complain, and
// refusals to standard output. On success, only the template version is printed.
int verify(Args args) {
    if (args.size() != 2) {
        complain("usage: baulotse-operator verify PUBLIC-KEY-FILE MANIFEST");
        return usage;
    }
    auto keyText = readFile(args[0]);
    if (!keyText) {
        complain(keyText.error());
        return failed;
    }
    auto data = readFile(args[1]);
    if (!data) {
        complain(data.error());
        return failed;
    }
    auto key = release::ParsePublicKey(*keyText);
    if (!key) {
        std::cout << key.error() << "\n";
        return failed;
    }
    auto manifest = release::Verify(*data, *key);
    if (!manifest) {
        std::cout << manifest.error() << "\n";
        return failed;
    }
    std::cout << manifest->Template.Version << "\n";
    return ok;
}

} // namespace baulotse::optool
