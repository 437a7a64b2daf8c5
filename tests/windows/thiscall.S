/* CallThiscall(function, self, arguments, count, unpopped): calls function the way Microsoft's
   compiler calls a member function (thiscall: self in ECX, the 32-bit arguments pushed right to
   left, the callee pops them) and returns EDX:EAX. *unpopped gets the bytes that the callee
   left on the stack: 0 for a true thiscall callee, 4 * count for a cdecl one. The stack is
   restored either way, so a wrong callee is reported, not fatal. */
  .text
  .globl _CallThiscall
_CallThiscall:
  pushl %ebp
  movl %esp, %ebp
  pushl %esi
  pushl %edi
  pushl %ebx
  movl 20(%ebp), %ebx
  movl 16(%ebp), %edi
  movl %esp, %esi
1:
  testl %ebx, %ebx
  jz 2f
  decl %ebx
  pushl (%edi,%ebx,4)
  jmp 1b
2:
  movl 12(%ebp), %ecx
  call *8(%ebp)
  movl %esi, %ecx
  subl %esp, %ecx
  movl %esi, %esp
  movl 24(%ebp), %ebx
  movl %ecx, (%ebx)
  popl %ebx
  popl %edi
  popl %esi
  popl %ebp
  ret
