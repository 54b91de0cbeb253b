// A library that looks like a plug-in file but exports no entry point.

extern "C" __attribute__((visibility("default"))) int QuaviroNotAPlugin()
{
    return 0;
}
