// The client's entry: the loader calls the start export once, after the module's constructors ran.

#include "app/web/root_view.hpp"

extern "C" __attribute__((export_name("brivel_start"))) void brivel_start() { app::web::root_view(); }
