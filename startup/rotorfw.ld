/* Memory map of the Mirel target for rotorfw and the other images: the vector
 * table first in flash, code and constants after it, the initial values of the
 * initialised data behind them; in RAM the data, the zeroed data, the heap
 * start and, from the top down, the stack. */

MEMORY
{
  MFlash32 (rx)  : ORIGIN = 0x00000000, LENGTH = 0x8000
  RamLoc8  (rwx) : ORIGIN = 0x10000000, LENGTH = 0x2000
}

__top_MFlash32 = ORIGIN(MFlash32) + LENGTH(MFlash32);
__top_RamLoc8 = ORIGIN(RamLoc8) + LENGTH(RamLoc8);
_vRamTop = __top_RamLoc8;
_vStackTop = _vRamTop;

/* RAM that must stay free above the data for the stack. */
__min_stack_size = 1024;

ENTRY(ResetISR)

SECTIONS
{
  .isr_vector :
  {
    KEEP(*(.isr_vector))
  } > MFlash32

  .text :
  {
    *(.text .text.*)
    *(.rodata .rodata.*)
    . = ALIGN(4);
    __preinit_array_start = .;
    KEEP(*(.preinit_array))
    __preinit_array_end = .;
    . = ALIGN(4);
    __init_array_start = .;
    KEEP(*(SORT(.init_array.*)))
    KEEP(*(.init_array))
    __init_array_end = .;
  } > MFlash32

  .ARM.extab :
  {
    *(.ARM.extab* .gnu.linkonce.armextab.*)
  } > MFlash32

  .ARM.exidx :
  {
    *(.ARM.exidx* .gnu.linkonce.armexidx.*)
  } > MFlash32

  .data :
  {
    _data = .;
    /* Largest alignment first: no padding between small variables. */
    *(SORT_BY_ALIGNMENT(.data) SORT_BY_ALIGNMENT(.data.*))
    . = ALIGN(4);
    _edata = .;
  } > RamLoc8 AT > MFlash32

  /* The initial values of .data are stored from here on. */
  _etext = LOADADDR(.data);

  .bss :
  {
    _bss = .;
    *(SORT_BY_ALIGNMENT(.bss) SORT_BY_ALIGNMENT(.bss.*))
    *(COMMON)
    . = ALIGN(4);
    _ebss = .;
  } > RamLoc8

  _pvHeapStart = _ebss;
  end = _pvHeapStart;

  ASSERT(ADDR(.isr_vector) == ORIGIN(MFlash32), "the vector table must lie at address 0")
  ASSERT(_vStackTop - _pvHeapStart >= __min_stack_size,
         "RAM overflow: less than 1024 bytes left for the stack above the data")
}
