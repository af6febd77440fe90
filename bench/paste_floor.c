/* The floor for the paste benchmark: the least a program can do with a paste on a terminal. It
 * turns off canonical input and echo, says "> ", then reads what comes in blocks, keeps it in one
 * growing buffer and writes each block back, until it has read the number of bytes it was given.
 * Then it says "N1: ", as the program does once it has the answer, and puts the terminal back.
 * The benchmark times both up to that prompt, never up to the process's end, which it can only
 * notice by polling.
 */
#include <stdlib.h>
#include <string.h>
#include <termios.h>
#include <unistd.h>

int main(int argc, char** argv)
{
    if (argc != 2) {
        return 2;
    }
    const long expected = atol(argv[1]);
    struct termios before;
    if (tcgetattr(STDIN_FILENO, &before) != 0) {
        return 1;
    }
    struct termios raw = before;
    raw.c_lflag &= ~(tcflag_t)(ICANON | ECHO);
    raw.c_cc[VMIN] = 1;
    raw.c_cc[VTIME] = 0;
    (void)tcsetattr(STDIN_FILENO, TCSANOW, &raw);
    (void)write(STDOUT_FILENO, "> ", 2);
    char block[16384];
    char* kept = NULL;
    size_t capacity = 0;
    long total = 0;
    while (total < expected) {
        const ssize_t count = read(STDIN_FILENO, block, sizeof block);
        if (count <= 0) {
            break;
        }
        if ((size_t)total + (size_t)count > capacity) {
            capacity = 2 * ((size_t)total + (size_t)count);
            char* const grown = realloc(kept, capacity);
            if (grown == NULL) {
                return 1;
            }
            kept = grown;
        }
        memcpy(kept + total, block, (size_t)count);
        total += count;
        for (ssize_t written = 0; written < count;) {
            const ssize_t now = write(STDOUT_FILENO, block + written, (size_t)(count - written));
            if (now <= 0) {
                break;
            }
            written += now;
        }
    }
    (void)write(STDOUT_FILENO, "\r\nN1: ", 6);
    (void)tcsetattr(STDIN_FILENO, TCSANOW, &before);
    free(kept);
    return 0;
}
