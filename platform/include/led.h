/*
 * Front-panel LED driver.
 *
 * LEDs are named by the driver's number, 0 to LED_ID_MAX.  An LED is off,
 * on, or running one of five blink patterns; a pattern runs on its own until
 * the LED is set again.  Every call returns 0 on success and -1 on failure
 * (a bad id, or the hardware refusing), reported on standard error with the
 * prefix "led: ".
 */
#ifndef QD_LED_H
#define QD_LED_H

#ifdef __cplusplus
extern "C" {
#endif

#define LED_API __attribute__((visibility("default")))

#define LED_ID_MAX 63

LED_API int led_on(int id);
LED_API int led_off(int id);

/* Start blink pattern 1..5. */
LED_API int led_blink_mode1(int id);
LED_API int led_blink_mode2(int id);
LED_API int led_blink_mode3(int id);
LED_API int led_blink_mode4(int id);
LED_API int led_blink_mode5(int id);

/* Stop a blink pattern: the LED is off afterwards (also when it was not
 * blinking). */
LED_API int led_blink_exit(int id);

/* What the LED shows now: one of LED_STATE_*, or -1. */
#define LED_STATE_OFF 0
#define LED_STATE_ON 1
#define LED_STATE_BLINK1 2 /* LED_STATE_BLINK1 + n - 1 is blink pattern n */
#define LED_STATE_BLINK5 6
LED_API int led_state(int id);

#ifdef __cplusplus
}
#endif

#endif /* QD_LED_H */
