#include <cstdio>

int main()
{
    std::puts("usage: nimbrel-server serve|add-user|list-users|remove-user --data-dir DIR");
    return 2;
}
