# Service settings without built-in values: given at build time here, overridable at
# installation time through the system-wide INI (see README).
set(KORVANE_BACKEND_HOST "" CACHE STRING "Backend API host, optionally host:port (default port 8080)")
set(KORVANE_STORAGE_HOST "" CACHE STRING "Storage client's base gateway host, optionally host:port")
set(KORVANE_UPLOAD_HOST "" CACHE STRING "Upload gateway host, optionally host:port")
set(KORVANE_SUPPORT_HOST "" CACHE STRING "Support service host, optionally host:port (default port 80)")
set(KORVANE_STORAGE_API_KEY "" CACHE STRING "Storage service API key")
set(KORVANE_TEST_USER "" CACHE STRING "Optional test account user name")
set(KORVANE_TEST_PASSWORD "" CACHE STRING "Optional test account password")
set(KORVANE_EXTRA_CA_FILE "" CACHE FILEPATH "Optional PEM file of extra trusted CA certificates")
mark_as_advanced(KORVANE_STORAGE_API_KEY KORVANE_TEST_PASSWORD)
