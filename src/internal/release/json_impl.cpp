// The one translation unit of the whole program that compiles Boost.JSON's sources; every
// other file uses its headers only.
#include <boost/json/src.hpp>
