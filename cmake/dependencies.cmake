# Third-party libraries, from Debian's packages natively; for the Windows cross build from the
# folders that scripts/build_windows_deps.sh prepares (ORRELIN_WIN_DEPS).
find_package(PkgConfig REQUIRED)

if(CMAKE_CROSSCOMPILING AND WIN32)
  set(ORRELIN_WIN_DEPS "" CACHE PATH "Prefix with the Windows builds of RE2, GoogleTest and the single-file httplib.h")
  if(NOT ORRELIN_WIN_DEPS)
    message(FATAL_ERROR "Windows cross build needs -DORRELIN_WIN_DEPS=<prefix> (scripts/build_windows_deps.sh)")
  endif()
  list(APPEND CMAKE_FIND_ROOT_PATH "${ORRELIN_WIN_DEPS}")
  list(APPEND CMAKE_PREFIX_PATH "${ORRELIN_WIN_DEPS}")

  find_package(re2 CONFIG REQUIRED PATHS "${ORRELIN_WIN_DEPS}/lib/cmake/re2" NO_DEFAULT_PATH)
  add_library(orrelin_re2 INTERFACE)
  target_link_libraries(orrelin_re2 INTERFACE re2::re2)

  # Debian's nlohmann config adds /usr/include, which would pull glibc headers into a MinGW build:
  # use a folder that holds only the nlohmann headers.
  add_library(nlohmann_json::nlohmann_json INTERFACE IMPORTED)
  target_include_directories(nlohmann_json::nlohmann_json INTERFACE "${ORRELIN_WIN_DEPS}/include-nlohmann")

  # Windows 10 APIs everywhere, and no min/max macros from windows.h to break std::min.
  add_compile_definitions(_WIN32_WINNT=0x0A00 WINVER=0x0A00 NOMINMAX)

  # The header-only httplib, with gzip as Debian's own build has it (MinGW's static zlib). Every
  # translation unit sees the same definition, so its inline code is the same everywhere.
  find_library(ORRELIN_MINGW_ZLIB NAMES libz.a REQUIRED)
  add_library(orrelin_httplib INTERFACE)
  target_include_directories(orrelin_httplib INTERFACE "${ORRELIN_WIN_DEPS}/include-httplib")
  target_compile_definitions(orrelin_httplib INTERFACE CPPHTTPLIB_ZLIB_SUPPORT)
  target_link_libraries(orrelin_httplib INTERFACE "${ORRELIN_MINGW_ZLIB}" ws2_32 crypt32)

  add_library(orrelin_transport_deps INTERFACE)
  target_link_libraries(orrelin_transport_deps INTERFACE winhttp)

  # simdjson's single-file build, under the name its CMake package gives it natively.
  add_library(simdjson::simdjson STATIC IMPORTED)
  set_target_properties(simdjson::simdjson PROPERTIES
    IMPORTED_LOCATION "${ORRELIN_WIN_DEPS}/lib/libsimdjson.a"
    INTERFACE_INCLUDE_DIRECTORIES "${ORRELIN_WIN_DEPS}/include-simdjson"
    # Built without the AVX kernels (see build_windows_deps.sh); users of the header must agree.
    INTERFACE_COMPILE_DEFINITIONS "SIMDJSON_IMPLEMENTATION_HASWELL=0;SIMDJSON_IMPLEMENTATION_ICELAKE=0")
else()
  pkg_check_modules(RE2 REQUIRED IMPORTED_TARGET re2)
  add_library(orrelin_re2 INTERFACE)
  target_link_libraries(orrelin_re2 INTERFACE PkgConfig::RE2)

  find_package(nlohmann_json 3.10 CONFIG REQUIRED)

  pkg_check_modules(HTTPLIB REQUIRED IMPORTED_TARGET cpp-httplib)
  add_library(orrelin_httplib INTERFACE)
  target_link_libraries(orrelin_httplib INTERFACE PkgConfig::HTTPLIB)

  find_package(CURL REQUIRED)
  find_package(Threads REQUIRED)
  add_library(orrelin_transport_deps INTERFACE)
  target_link_libraries(orrelin_transport_deps INTERFACE CURL::libcurl Threads::Threads)
endif()
