/* Entry points of the OpenSSL functions the monitor calls (openssl_functions.inc). Each jumps
   to the function's address in qx_openssl_on_demand_table; while that is still empty, the
   common slow path keeps the caller's argument registers, has openssl_on_demand.cpp load
   OpenSSL and look the function up, and then jumps to it with the caller's arguments and
   return address untouched. x86-64 System V only (CMake uses this file there alone). */

        .text

/* The registers a call passes arguments in (and %rax: the vector register count of a
   variadic call), each with its move instruction and its place in the slow path's frame. */
        .macro  QX_ARGUMENT_REGISTERS do
        .irp    reg, rdi, rsi, rdx, rcx, r8, r9, rax
        \do     movq, %\reg, qx_at_\reg
        .endr
        .irp    i, 0, 1, 2, 3, 4, 5, 6, 7
        \do     movdqu, %xmm\i, 64+16*\i
        .endr
        .endm
        .set    qx_at_rdi, 0
        .set    qx_at_rsi, 8
        .set    qx_at_rdx, 16
        .set    qx_at_rcx, 24
        .set    qx_at_r8, 32
        .set    qx_at_r9, 40
        .set    qx_at_rax, 48
        .macro  QX_SAVE mov, reg, at
        \mov    \reg, \at(%rsp)
        .endm
        .macro  QX_RESTORE mov, reg, at
        \mov    \at(%rsp), \reg
        .endm

/* The slow path: %r11 holds the function's index. On entry %rsp is 8 modulo 16 (the
   caller's return address), so 200 bytes keep the call below 16-aligned. */
        .p2align 4
        .type   qx_openssl_on_demand_slow, @function
qx_openssl_on_demand_slow:
        subq    $200, %rsp
        QX_ARGUMENT_REGISTERS QX_SAVE
        movl    %r11d, %edi
        call    qx_openssl_on_demand_resolve
        movq    %rax, %r11
        QX_ARGUMENT_REGISTERS QX_RESTORE
        addq    $200, %rsp
        jmp     *%r11
        .size   qx_openssl_on_demand_slow, .-qx_openssl_on_demand_slow

        .macro  QX_ENTRY name, index
        .globl  \name
        .type   \name, @function
        .p2align 4
\name:
        movq    qx_openssl_on_demand_table+8*\index(%rip), %r11
        testq   %r11, %r11
        jz      1f
        jmp     *%r11
1:      movl    $\index, %r11d
        jmp     qx_openssl_on_demand_slow
        .size   \name, .-\name
        .endm

#define QX_OPENSSL_FUNCTION(name) QX_ENTRY name, __COUNTER__;
#include "openssl_functions.inc"

        .section .note.GNU-stack, "", @progbits
