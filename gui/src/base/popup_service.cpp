#include "base/popup_service.h"

namespace {

// Installed during static initialisation, before any thread runs.
PopupService *g_service = nullptr;

}  // namespace

void install_popup_service(PopupService *service) { g_service = service; }

PopupService *popup_service() { return g_service; }
