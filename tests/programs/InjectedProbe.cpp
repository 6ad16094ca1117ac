// A shared object that does nothing but be loaded: what an attacker would bring into a signed client.
extern "C" int velmoraInjectedProbe() {
    return 42;
}
