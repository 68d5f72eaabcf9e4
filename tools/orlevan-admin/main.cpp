#include <cstdio>

int main()
{
    std::fputs("orlevan-admin: not built yet\n", stderr);
    return 1;
}
