// Application main of rotorfw; for now it only proves that reset reaches it.
int main(void)
{
    for (;;) {
    }
}
