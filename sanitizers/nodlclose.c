/* Preloaded into the tests of the AddressSanitizer run (scripts/sanitize.sh):
 * dlclose does nothing. At exit the GL dispatch library unloads the Mesa
 * driver it opened; memory the driver's globals still point to then counts
 * as leaked, from a module LeakSanitizer can no longer name (so no
 * suppression can match it). Keeping libraries mapped until the process
 * ends removes that false report and keeps every stack symbolised. */
int dlclose(void *handle)
{
    (void)handle;
    return 0;
}
