#include "config/reload.hpp"

void reload_settings(Settings&, const Args&, ReloadTrigger) {}
