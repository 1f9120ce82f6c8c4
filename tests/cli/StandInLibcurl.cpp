// A library under libcurl's name that is not libcurl: what the command line meets when the
// libcurl it finds is not one it can use.
extern "C" int notLibcurl();

extern "C" int notLibcurl()
{
    return 0;
}
