# The emulated GPIO input word, /var/sim/hw/gpio (sourced by the panel
# tools button, slider, power).  No file is the idle panel: lines 11 and 18
# high (buttons released), line 6 set (mode switch at router), line 8 low
# (power switch not set).  The word is replaced by rename, under a lock, so
# the daemon never reads half a change and two tools never lose each
# other's bit.

GPIO=/var/sim/hw/gpio
GPIO_IDLE=$(( (1 << 11) | (1 << 18) | (1 << 6) ))

gpio_word() {
    _w=$(cat "$GPIO" 2>/dev/null) || _w=$GPIO_IDLE
    echo $((_w))
}

# gpio_change CLEAR_MASK SET_MASK: the word without CLEAR_MASK's bits, with
# SET_MASK's.
gpio_change() {
    mkdir -p /var/sim/hw
    (
        flock 9
        _w=$(gpio_word)
        _w=$(( (_w & ~($1)) | ($2) ))
        printf '0x%08x\n' "$_w" >"$GPIO.new" && mv -f "$GPIO.new" "$GPIO"
    ) 9>"$GPIO.lock"
}
