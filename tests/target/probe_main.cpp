// main of the probe image: the virtual board's tests run the reset path and
// call the core_access functions by name while this loop idles.
int main(void)
{
    for (;;) {
    }
}
