// Temporary stand-in until the pooled allocator lands: the default operators stay.
