/* The floor for the name benchmark: read all of standard input into one growing buffer with
 * read(2), and nothing else. No program that keeps the whole name can do much better. */
#include <stdlib.h>
#include <unistd.h>

int main(void)
{
    size_t capacity = 1 << 16;
    size_t size = 0;
    char* buffer = malloc(capacity);
    if (buffer == NULL) {
        return 1;
    }
    for (;;) {
        if (size == capacity) {
            char* grown = realloc(buffer, capacity * 2);
            if (grown == NULL) {
                free(buffer);
                return 1;
            }
            buffer = grown;
            capacity *= 2;
        }
        const ssize_t count = read(STDIN_FILENO, buffer + size, capacity - size);
        if (count <= 0) {
            break;
        }
        size += (size_t)count;
    }
    free(buffer);
    return 0;
}
