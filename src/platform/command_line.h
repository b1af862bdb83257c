#pragma once
/// Windows command lines built from argument lists.
///
/// A Windows program receives one command line and splits it into arguments itself (the C
/// runtime and CommandLineToArgvW follow the same convention). These functions write an
/// argument list so that such a program gets back exactly the arguments given. Pure text
/// work without OS headers, so both builds test it.

#include <string>
#include <string_view>
#include <vector>

namespace baulotse {

/// One argument in the usual Windows quoting convention: an empty argument becomes two
/// double quotes; one holding a blank or tab is enclosed in double quotes; a double quote
/// inside is preceded by a backslash; backslashes directly before a double quote, or before
/// the closing quote, are doubled. Any other argument is returned unchanged.
std::string quoteWindowsArgument(std::string_view argument);

/// The command line of a child: `program` followed by `arguments`, each quoted by
/// `quoteWindowsArgument` and separated by single blanks.
std::string windowsCommandLine(std::string_view program, const std::vector<std::string>& arguments);

} // namespace baulotse
