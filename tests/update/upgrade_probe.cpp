// A library for test_upgrade_in_place that the stand-in program loads and
// keeps loaded, so the upgrade meets a library in use (Windows renames a
// loaded DLL but never overwrites or deletes it).
#ifdef _WIN32
#define QUILLON_PROBE_EXPORT __declspec(dllexport)
#else
#define QUILLON_PROBE_EXPORT __attribute__((visibility("default")))
#endif

extern "C" QUILLON_PROBE_EXPORT int QuillonProbeAnswer()
{
    return 42;
}
