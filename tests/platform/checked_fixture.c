/* A shared library for the tests of checked opening: it answers FIXTURE_ANSWER through a table that the
 * loader relocates, which lies past a quarter megabyte of constant data, so that a copy cut short within
 * that data would fault the loader and the caller; built with FIXTURE_UNRESOLVED it also calls a function
 * that no library defines, which the loader refuses. */
const char checked_fixture_padding[256 * 1024] = {1};

static int answer(void)
{
    return FIXTURE_ANSWER + *(const volatile char*)&checked_fixture_padding[sizeof checked_fixture_padding - 1];
}

int (*const checked_fixture_table[])(void) = {answer};

int checked_fixture_answer(void)
{
    return checked_fixture_table[0]();
}

#ifdef FIXTURE_UNRESOLVED
extern int checked_fixture_missing(void);

int checked_fixture_unresolved(void)
{
    return checked_fixture_missing();
}
#endif
