#pragma once
/// The project registry: the list of project folders in "projects.json".

#include <mutex>
#include <string>

namespace baulotse {

struct ProjectRegistry {
    std::string path; ///< full path of the registry file
    std::mutex mu;    ///< guards every read-modify-write of the file
};

} // namespace baulotse
