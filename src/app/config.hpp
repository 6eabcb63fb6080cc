#pragma once
// Build-time application context. The update endpoint, its signing key and the analytics service belong
// to the build (cmake/built_in_config.cmake), empty by default: while empty, the updater answers that no
// endpoint is configured and no usage event is sent.
#include <string>

namespace morvane {

struct AppConfig {
  std::string identifier = "com.kelto.morvane";
  std::string product_name = "Morvane";
  std::string version = MORVANE_VERSION;
  std::string update_endpoint;      // MORVANE_UPDATE_ENDPOINT
  std::string update_public_key;    // MORVANE_UPDATE_PUBKEY (minisign)
  std::string analytics_app_key;    // MORVANE_ANALYTICS_KEY
  std::string analytics_endpoint;   // MORVANE_ANALYTICS_ENDPOINT

  // The values compiled into this build, each replaced by its environment variable when that is set (even
  // to nothing). Defined in src/main/app_config.cpp, the one file that sees the build's values.
  static AppConfig for_this_build();
};

// The content-security policy of every page (and of the OCR worker, which gets it with its script).
// Scripts and workers come from our own origin only; 'wasm-unsafe-eval' lets the OCR worker compile its
// WebAssembly core, and nothing else.
inline constexpr const char* kContentSecurityPolicy =
    "default-src 'self'; img-src 'self' data: blob:; font-src 'self' data:; style-src 'self' 'unsafe-inline'; "
    "script-src 'self' 'wasm-unsafe-eval'; worker-src 'self'; connect-src 'self' ipc: ipc://localhost";

}  // namespace morvane
