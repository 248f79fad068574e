// The refusing IMAP proxy of the imap_ops tests, built into this executable
// as well.
#include "imap_ops/proxy.cpp"
