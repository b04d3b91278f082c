// FIXME: placeholder entry point until the platform back ends land.
int main() { return 0; }
