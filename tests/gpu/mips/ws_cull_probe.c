/* Screen-bound tests as a game writes them: an SLTI of a value against the
 * screen width at a labelled address, and two functions whose BLTZ skips an
 * object left of the screen, one of which also tests the screen height. The
 * functions lie more than 512 bytes apart, so no scan of one sees another.
 * main stores what each answers for x 350 and x -40. */
int screen_test(int x);
int cull_test(int x);
int nocull_test(int x);

__asm__(
    ".text\n"
    ".set noreorder\n"
    ".globl screen_test\n"
    ".globl screen_test_slti\n"
    "screen_test:\n"
    "screen_test_slti:\n"
    "  slti $v0, $a0, 320\n" /* 1: left of the right edge */
    "  jr $ra\n"
    "  nop\n"
    "  .space 1024\n"
    ".globl cull_test\n"
    "cull_test:\n"
    "  slti $t1, $a1, 241\n" /* the height test */
    "  bltz $a0, 1f\n"       /* left of the screen: skipped (2) */
    "  slti $t0, $a0, 320\n"
    "  jr $ra\n"
    "  addiu $v0, $zero, 1\n"
    "1:\n"
    "  jr $ra\n"
    "  addiu $v0, $zero, 2\n"
    "  .space 1024\n"
    ".globl nocull_test\n"
    "nocull_test:\n"
    "  slti $t1, $a1, 100\n"
    "  bltz $a0, 2f\n"
    "  slti $t0, $a0, 320\n"
    "  jr $ra\n"
    "  addiu $v0, $zero, 1\n"
    "2:\n"
    "  jr $ra\n"
    "  addiu $v0, $zero, 2\n"
    "  .space 1024\n"
    ".set reorder\n");

unsigned int results[3];
volatile int probe_x = 350;
volatile int probe_left = -40;

int main(void) {
  results[0] = (unsigned int)screen_test(probe_x);
  results[1] = (unsigned int)cull_test(probe_left);
  results[2] = (unsigned int)nocull_test(probe_left);
  return 4;
}
