// The program's permission data: every permission the shell's command families and services
// define, and what the pages of each window are granted. Fixed when the program is built.
#pragma once

#include "shell/core/permissions.hpp"

#include <vector>

namespace desktop {

shell::PermissionCatalogue permission_catalogue();

// The grants in the order they are resolved: the main window's, then the overlay's.
std::vector<shell::WindowGrant> window_grants();

// resolve_grants(permission_catalogue(), window_grants()).
shell::PermissionTable permission_table();

}  // namespace desktop
